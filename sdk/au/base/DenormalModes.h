#pragma once
// Turns on flush-to-zero and denormals-are-zero for SSE arithmetic for the
// life of the object and puts the previous modes back afterwards. Only the
// MXCSR register is touched (two instructions, no system call); the x87 unit
// has no such modes and is not affected.

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <xmmintrin.h>

class DenormalModes {
public:
    static constexpr unsigned int kFlushToZero = 0x8000;
    static constexpr unsigned int kDenormalsAreZero = 0x0040;

    // A host whose thread runs with both modes already (many do) pays no
    // write of the register, which costs far more than reading it.
    DenormalModes() : mSaved(_mm_getcsr()) {
        if (!AlreadySet()) _mm_setcsr(mSaved | kFlushToZero | kDenormalsAreZero);
    }
    ~DenormalModes() {
        if (!AlreadySet()) _mm_setcsr(mSaved);
    }
    DenormalModes(const DenormalModes&) = delete;
    DenormalModes& operator=(const DenormalModes&) = delete;

private:
    bool AlreadySet() const {
        return (mSaved & (kFlushToZero | kDenormalsAreZero)) == (kFlushToZero | kDenormalsAreZero);
    }

    unsigned int mSaved;
};
#else
class DenormalModes {
public:
    DenormalModes() = default;
};
#endif

#pragma once
// What the conformance host shares between its tests: the module under test,
// host callbacks that record what the plug-in asks, buffers that show every
// byte a plug-in writes, a platform-independent signal source and a heap meter.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/stereo_processor.h"
#include "hosting/vst/vst_module.h"
#include "tests/support/digest.h"
#include "tests/support/random.h"

namespace conformance {

using mavrel::hosting::VstInstance;
using mavrel::hosting::VstModule;

// Set by main from the command line: the module and (optionally) the digest file.
void setModule(std::unique_ptr<VstModule> module);
VstModule& module();
void setDigestPath(std::string path);
const std::string& digestPath();

// Every call a plug-in makes to its host, in order.
struct HostCall {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
};
std::vector<HostCall>& hostCalls();
// Answers 2400 to audioMasterVersion, 0 otherwise; records the call.
VstIntPtr VSTCALLBACK hostVersion2400(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float);
// Answers 0 to everything (a host that knows no VST version); records the call.
VstIntPtr VSTCALLBACK hostVersion0(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float);

// An instance through the module's entry (VSTPluginMain unless given).
std::unique_ptr<VstInstance> makeInstance(VstPluginEntryProc entry = nullptr);

// An instance and an engine processor holding the same noise words: both
// seed from rand after srand(seed). rand's state is the process's (glibc) or
// the thread's in msvcrt.dll, which the module and this host share.
struct SeededPair {
    std::unique_ptr<VstInstance> instance;
    mavrel::StereoProcessor reference;
};
SeededPair makeSeededPair(unsigned seed, VstPluginEntryProc entry = nullptr);

// One block of the same input (frames > 0) through the instance, by
// processReplacing for float and processDoubleReplacing for double, and
// through its reference engine: success when both channels agree bit for bit.
template <typename Sample>
testing::AssertionResult matchesEngine(SeededPair& pair, const Sample* in0, const Sample* in1, std::int32_t frames,
                                       float freq = 0.5f, double rate = 44100.0);

// Host memory that ends where an inaccessible page begins: a plug-in that
// reads or writes one byte past it crashes the test instead of passing.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // The last `size` bytes before the guard page (size <= the constructor's).
    unsigned char* last(std::size_t size) { return end_ - size; }

private:
    unsigned char* base_ = nullptr;
    std::size_t mapped_ = 0;
    unsigned char* end_ = nullptr;
};

// What a call writes into a host buffer: run twice over guarded buffers, one
// zero-filled as hosts pass them and one filled with 0xFF; every position
// either run changed counts. A request that reads the buffer as text sees an
// empty text in the first run and one with no terminator at all in the second.
struct Written {
    VstIntPtr answer = 0;
    std::size_t count = 0;             // one past the last byte written
    std::vector<unsigned char> bytes;  // the first `count` bytes of the zero-filled run
    std::string text() const;          // bytes up to the first zero
};
constexpr std::size_t kGuardBufferSize = 4096;
// Two guarded buffers of kGuardBufferSize bytes (which: 0 or 1), kept for the run.
unsigned char* captureBuffer(int which);
template <typename Call>
Written captureWrite(Call call) {
    unsigned char* a = captureBuffer(0);
    unsigned char* b = captureBuffer(1);
    std::memset(a, 0x00, kGuardBufferSize);
    std::memset(b, 0xFF, kGuardBufferSize);
    Written w;
    w.answer = call(a);
    call(b);
    for (std::size_t i = 0; i < kGuardBufferSize; ++i) {
        if (a[i] != 0x00 || b[i] != 0xFF) w.count = i + 1;
    }
    w.bytes.assign(a, a + w.count);
    return w;
}
// A dispatcher text request into a guarded buffer.
Written dispatchText(VstInstance& plugin, VstInt32 opcode, VstInt32 index = 0);

using mavrel::test::Random;

// Stereo test signal in runs of one kind: ordinary audio, silence, values
// around the silence threshold (1.18e-23) and the shaper's (1.18e-37),
// subnormals. Without silence, every sample keeps |x| >= 1.18e-23, so the
// noise words never show in double-precision output.
class SignalSource {
public:
    SignalSource(std::uint64_t seed, bool withSilence) : random_(seed), withSilence_(withSilence) {}
    void fill(double* left, double* right, std::int32_t frames);
    void fill(float* left, float* right, std::int32_t frames);

private:
    enum class Kind { audio, quiet, silence, nearSilenceThreshold, nearShaperThreshold, subnormal };
    template <typename Sample>
    Sample sample(Kind kind);
    void startRun();

    Random random_;
    bool withSilence_;
    Kind kindL_ = Kind::audio;
    Kind kindR_ = Kind::audio;
    bool sameSamples_ = false;
    std::int32_t runLeft_ = 0;
};

// Bytes in use on the C runtime's heap (the one the module allocates from).
std::size_t heapInUse();

using mavrel::test::fnv1a;

}  // namespace conformance

#pragma once
// What the call-sequence fuzz targets share: an oracle that stops the run with
// its reason, and a reader of the input that yields zeros past its end.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mavrel::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "oracle failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

inline std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The value a restored 4-byte state holds: bounded to 0..1, NaN and -0.0 kept.
inline float boundedRestore(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return position_ >= size_; }
    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    // Little-endian.
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return w;
    }
    float rawFloat() {
        const std::uint32_t w = word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    // A parameter value: mostly in 0..1, sometimes any float bit pattern or a
    // value no host should send.
    double value() {
        const std::uint8_t kind = byte();
        if (kind < 160) return static_cast<double>(kind) / 159.0;
        if (kind < 200) return rawFloat();
        static const double special[] = {NAN, INFINITY, -INFINITY, -0.0, 1e30, -1e30, 1e-300, 2.0};
        return special[kind % 8];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace mavrel::fuzz

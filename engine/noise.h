#pragma once
// Per-channel 32-bit xorshift noise word: replaces near-silent input samples
// and dithers single-precision output. A word is never 0 (0 is the fixed point
// of the xorshift step), which seeding guarantees.

#include <cstdint>
#include <cstring>

namespace mavrel {

// Draws from the standard library's rand(): the unsigned negation of the first
// draw that gives a word of at least 16386 (in practice, the first non-zero one).
std::uint32_t seedNoise();

// The seeding rule for any source of draws (seedNoise uses std::rand).
template <typename Draw>
std::uint32_t seedNoiseFrom(Draw&& draw) {
    std::uint32_t word = 1;
    while (word < 16386u) {
        word = 0u - static_cast<std::uint32_t>(draw());
    }
    return word;
}

constexpr std::uint32_t advanceNoise(std::uint32_t w) {
    w ^= w << 13;
    w ^= w >> 17;
    w ^= w << 5;
    return w;
}

// Per-frame step of a stereo pair: when the two words land within 2^30 of each
// other (either way round, modulo 2^32) the right one moves on once more.
inline void advanceNoisePair(std::uint32_t& noiseL, std::uint32_t& noiseR) {
    noiseL = advanceNoise(noiseL);
    noiseR = advanceNoise(noiseR);
    if (noiseL - noiseR < 1073741824u || noiseR - noiseL < 1073741824u) {
        noiseR = advanceNoise(noiseR);
    }
}

inline double replaceSilence(double x, std::uint32_t word) {
    if (x < 1.18e-23 && x > -1.18e-23) {  // |x| < 1.18e-23; a NaN is kept
        return static_cast<double>(word) * 1.18e-17;
    }
    return x;
}

// Exponent e with f = m * 2^e, 0.5 <= |m| < 1, and 0 for zero, read from the
// bits: frexp's answer without trusting a runtime's frexp. Infinities and NaNs
// answer 0 (their exponent cannot change a non-finite result).
inline int binaryExponent(double f) {
    std::uint64_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0x7FF) return 0;
    if (biased != 0) return biased - 1022;
    std::uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
    if (mantissa == 0) return 0;
    int e = -1021;  // value = mantissa * 2^-1074
    while ((mantissa & 0x10000000000000ull) == 0) {
        mantissa <<= 1;
        --e;
    }
    return e;
}

// 2^n as a double for normal-range n (the dither needs -86 .. 190), built from
// the bits so no library pow is trusted for it.
inline double powerOfTwo(int n) {
    const std::uint64_t bits = static_cast<std::uint64_t>(n + 1023) << 52;
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// Noise scaled to the output's single-precision exponent, added in double and
// rounded once to single. It moves only values within reach of a midpoint.
inline float ditherToFloat(double y, std::uint32_t word) {
    const double f = static_cast<double>(static_cast<float>(y));
    const int e = binaryExponent(f);
    const double n = powerOfTwo(e + 62) * ((static_cast<double>(word) - 2147483647.0) * 3.553e-44);
    return static_cast<float>(y + n);
}

}  // namespace mavrel

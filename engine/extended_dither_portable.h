#pragma once
// The Audio Unit kernel's output rounding (ditherToFloatExtended) for targets
// without the x87 unit, such as WebAssembly: the same steps, with each
// extended-precision result formed in integers and rounded to a 64-bit
// significand, nearest, ties to even, exactly as the x87 unit rounds it.
//
//   t = n * K         rounded to 64 bits (K: 3.553e-44 rounded to 64 bits)
//   t = t * 2^(e+62)  exact
//   s = y + t         rounded to 64 bits
//   (float)(double)s  rounded to double, then to single
//
// The native tests hold it to the x87 routine bit for bit; this file is only
// the arithmetic, with no floating-point mode of its own (no flush-to-zero).

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/noise.h"

namespace mavrel {
namespace portable_dither {

using Wide = unsigned __int128;

// 3.553e-44L of the x87 format: kScaleSignificand * 2^kScaleExponent.
inline constexpr std::uint64_t kScaleSignificand = 0xcad727366f70c47dull;
inline constexpr int kScaleExponent = -208;

// A value sign * magnitude * 2^exponent, held exactly.
struct Exact {
    bool negative;
    Wide magnitude;
    int exponent;
};

inline int highestBit(Wide x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    if (high != 0) return 127 - __builtin_clzll(high);
    return 63 - __builtin_clzll(static_cast<std::uint64_t>(x));
}

// Rounds a non-zero value to `bits` significant bits, nearest, ties to even,
// with no bit below 2^minimumExponent (the subnormal grid of a format).
inline Exact roundToBits(Exact v, int bits, int minimumExponent) {
    const int top = highestBit(v.magnitude);
    int lowest = v.exponent + top - (bits - 1);
    if (lowest < minimumExponent) lowest = minimumExponent;
    const int shift = lowest - v.exponent;
    if (shift <= 0) return v;                              // already on the grid
    if (shift > 127) return Exact{v.negative, 0, lowest};  // below half the grid's step
    const Wide kept = v.magnitude >> shift;
    const Wide rest = v.magnitude & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    Wide rounded = kept;
    if (rest > half || (rest == half && (kept & 1) != 0)) ++rounded;
    if (rounded == (Wide{1} << bits)) {
        rounded >>= 1;
        ++lowest;
    }
    return Exact{v.negative, rounded, lowest};
}

// a + b for non-zero a and b, exact up to one sticky bit far below the
// 64 bits the caller keeps: the larger one is placed at bit 125, so at least
// 60 bits lie between the rounding position and anything folded into the
// sticky bit, and a cancellation deep enough to reach them needs exponents
// so close that nothing is shifted out.
inline Exact add(Exact a, Exact b) {
    const int topA = a.exponent + highestBit(a.magnitude);
    const int topB = b.exponent + highestBit(b.magnitude);
    if (topB > topA) {
        const Exact swap = a;
        a = b;
        b = swap;
    }
    const int placeA = 125 - highestBit(a.magnitude);
    a.magnitude <<= placeA;
    a.exponent -= placeA;
    const int shiftB = b.exponent - a.exponent;
    if (shiftB >= 0) {
        b.magnitude <<= shiftB;  // fits: b's top bit is at most a's
    } else if (-shiftB < 128) {
        const Wide lost = b.magnitude & ((Wide{1} << -shiftB) - 1);
        b.magnitude = (b.magnitude >> -shiftB) | (lost != 0 ? 1 : 0);
    } else {
        b.magnitude = 1;  // all of b is sticky
    }
    b.exponent = a.exponent;
    if (a.negative == b.negative) return Exact{a.negative, a.magnitude + b.magnitude, a.exponent};
    if (a.magnitude == b.magnitude) return Exact{false, 0, a.exponent};
    if (a.magnitude > b.magnitude) return Exact{a.negative, a.magnitude - b.magnitude, a.exponent};
    return Exact{b.negative, b.magnitude - a.magnitude, a.exponent};
}

inline Exact exactOf(double y) {
    std::uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
    if (biased == 0) return Exact{negative, fraction, -1074};
    return Exact{negative, fraction | 0x10000000000000ull, biased - 1075};
}

// A value already on the double grid (53 bits, nothing below 2^-1074).
inline double doubleOf(Exact v) {
    if (v.magnitude == 0) return v.negative ? -0.0 : 0.0;
    const auto significand = static_cast<std::uint64_t>(v.magnitude);
    std::uint64_t bits;
    if (significand < 0x10000000000000ull) {
        bits = significand;  // subnormal: the exponent is -1074
    } else {
        const int biased = v.exponent + 1075;
        if (biased >= 0x7FF) {
            bits = 0x7FF0000000000000ull;
        } else {
            bits = (static_cast<std::uint64_t>(biased) << 52) | (significand & 0xFFFFFFFFFFFFFull);
        }
    }
    if (v.negative) bits |= 0x8000000000000000ull;
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

}  // namespace portable_dither

inline float ditherToFloatExtendedPortable(double y, std::uint32_t word) {
    using namespace portable_dither;
    // y + t for a finite t: a NaN stays a NaN and an infinity stays itself.
    if (!std::isfinite(y)) return static_cast<float>(y);
    const double single = static_cast<double>(static_cast<float>(y));
    const int e = binaryExponent(single);
    const std::int64_t n = static_cast<std::int64_t>(word) - 2147483647;
    // t is +0: y + 0 is y, except that -0 + +0 is +0.
    if (n == 0) return static_cast<float>(y + 0.0);
    const std::uint64_t size = static_cast<std::uint64_t>(n < 0 ? -n : n);
    Exact t = roundToBits(Exact{n < 0, Wide{size} * kScaleSignificand, kScaleExponent}, 64, -20000);
    t.exponent += e + 62;
    if (y == 0.0) return static_cast<float>(doubleOf(roundToBits(t, 53, -1074)));
    const Exact sum = add(exactOf(y), t);
    if (sum.magnitude == 0) return 0.0f;  // exact cancellation gives +0
    const Exact extended = roundToBits(sum, 64, -20000);
    return static_cast<float>(doubleOf(roundToBits(extended, 53, -1074)));
}

}  // namespace mavrel

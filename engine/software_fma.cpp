// a * b + c with one rounding, computed in integers so that it gives the same
// bits on every target whatever its floating-point unit or C runtime does.
//
// Each finite operand is an integer significand times a power of two. The
// product of two significands (at most 106 bits) and the addend are held as
// 128-bit integers, added exactly (or nearly so, see alignTo), and the sum is
// rounded once to nearest, ties to even. Only 64-bit integer operations built
// from 32 x 32 -> 64 bit products are used, since 32-bit x86 has no 128-bit type.

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/exact_fma.h"

namespace mavrel {
namespace {

constexpr uint64_t kSignBit = 0x8000000000000000u;
constexpr uint64_t kExponentMask = 0x7ff0000000000000u;
constexpr uint64_t kFractionMask = 0x000fffffffffffffu;
constexpr uint64_t kImplicitBit = 0x0010000000000000u;
constexpr uint64_t kQuietBit = 0x0008000000000000u;
constexpr int kMinExponent = -1074;  // the exponent of the smallest subnormal's only bit

uint64_t bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double fromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

bool isNan(uint64_t bits) { return (bits & ~kSignBit) > kExponentMask; }
bool isInfinite(uint64_t bits) { return (bits & ~kSignBit) == kExponentMask; }
bool isZero(uint64_t bits) { return (bits & ~kSignBit) == 0; }
bool isNegative(uint64_t bits) { return (bits & kSignBit) != 0; }

double signedZero(bool negative) { return fromBits(negative ? kSignBit : 0); }
double infinity(bool negative) { return fromBits((negative ? kSignBit : 0) | kExponentMask); }

int highestBit64(uint64_t x) {  // x != 0
#if defined(__GNUC__)
    return 63 - __builtin_clzll(x);
#else
    int n = 0;
    while (x >>= 1) ++n;
    return n;
#endif
}

// --- unsigned 128-bit integers -------------------------------------------

struct Wide {
    uint64_t hi;
    uint64_t lo;
};

bool isZero(Wide x) { return (x.hi | x.lo) == 0; }
bool lessThan(Wide x, Wide y) { return x.hi < y.hi || (x.hi == y.hi && x.lo < y.lo); }
int highestBit(Wide x) { return x.hi != 0 ? 64 + highestBit64(x.hi) : highestBit64(x.lo); }

Wide add(Wide x, Wide y) {
    const uint64_t lo = x.lo + y.lo;
    return {x.hi + y.hi + (lo < x.lo ? 1u : 0u), lo};
}

Wide subtract(Wide x, Wide y) {  // x >= y
    return {x.hi - y.hi - (x.lo < y.lo ? 1u : 0u), x.lo - y.lo};
}

Wide shiftLeft(Wide x, int n) {  // 0 <= n < 128
    if (n == 0) return x;
    if (n >= 64) return {x.lo << (n - 64), 0};
    return {(x.hi << n) | (x.lo >> (64 - n)), x.lo << n};
}

Wide shiftRight(Wide x, int n) {  // n >= 0; shifting out everything gives 0
    if (n == 0) return x;
    if (n >= 128) return {0, 0};
    if (n >= 64) return {0, x.hi >> (n - 64)};
    return {x.hi >> n, (x.lo >> n) | (x.hi << (64 - n))};
}

uint64_t lowMask(int n) { return (uint64_t{1} << n) - 1; }  // 0 <= n < 64

// Whether any of the n lowest bits of x is set (any n).
bool anyLowBits(Wide x, int n) {
    if (n <= 0) return false;
    if (n >= 128) return !isZero(x);
    if (n >= 64) return x.lo != 0 || (x.hi & lowMask(n - 64)) != 0;
    return (x.lo & lowMask(n)) != 0;
}

bool bitAt(Wide x, int n) {  // n >= 0; bits past the top are 0
    return (shiftRight(x, n).lo & 1u) != 0;
}

// The full 128-bit product, from four 32 x 32 -> 64 bit products.
Wide multiply(uint64_t x, uint64_t y) {
    const uint64_t x0 = x & 0xffffffffu, x1 = x >> 32;
    const uint64_t y0 = y & 0xffffffffu, y1 = y >> 32;
    const uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
    // The middle column: three values below 2^32 each, so no overflow.
    const uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xffffffffu)};
}

// --- terms of the sum -------------------------------------------------------

// sign * significand * 2^exponent. Nonzero terms are normalised to put their
// leading bit at kTopBit, which leaves room above for the carry of the sum and,
// since products have at most 106 bits and addends 53, at least 20 zero bits
// below (which alignTo relies on).
struct Term {
    bool negative;
    int exponent;
    Wide significand;
};

constexpr int kTopBit = 125;

Term normalised(bool negative, int exponent, Wide significand) {  // significand != 0
    const int shift = kTopBit - highestBit(significand);
    return {negative, exponent - shift, shiftLeft(significand, shift)};
}

// A finite nonzero double as an integer significand and a power of two.
struct Unpacked {
    bool negative;
    int exponent;
    uint64_t significand;
};

Unpacked unpack(uint64_t bits) {
    const int biased = static_cast<int>((bits & kExponentMask) >> 52);
    const uint64_t fraction = bits & kFractionMask;
    if (biased == 0) return {isNegative(bits), kMinExponent, fraction};  // subnormal
    return {isNegative(bits), biased - 1075, fraction | kImplicitBit};
}

bool magnitudeLess(const Term& x, const Term& y) {
    return x.exponent < y.exponent ||
           (x.exponent == y.exponent && lessThan(x.significand, y.significand));
}

// y's significand on x's scale (x.exponent >= y.exponent). Bits shifted out are
// folded into the lowest bit ("jammed"). That makes the sum inexact only in a
// way rounding cannot see: x's lowest bit is 0 (see Term), so the computed sum
// is odd and the exact one lies strictly between the two even integers next to
// it, while every value and midpoint that rounding compares with is a multiple
// of a far higher power of two. Bits are lost only when the terms lie more than
// 20 places apart; the sum then still has its leading bit at 124 or above, so
// rounding keeps only bits far above the jammed one.
Wide alignTo(const Term& x, const Term& y) {
    const int shift = x.exponent - y.exponent;
    Wide aligned = shiftRight(y.significand, shift);
    if (anyLowBits(y.significand, shift)) aligned.lo |= 1u;
    return aligned;
}

// --- the one rounding -------------------------------------------------------

// significand * 2^exponent (significand != 0) to the nearest double, ties to
// even, with gradual underflow and overflow to infinity.
double roundToDouble(bool negative, Wide significand, int exponent) {
    const int leading = exponent + highestBit(significand);
    if (leading > 1023) return infinity(negative);
    // The place of the last kept bit: 53 bits for normal results, fixed at
    // 2^-1074 for subnormal ones.
    const int ulp = leading - 52 > kMinExponent ? leading - 52 : kMinExponent;
    const int dropped = ulp - exponent;
    uint64_t kept;
    if (dropped <= 0) {
        kept = shiftLeft(significand, -dropped).lo;  // exact: at most 53 bits
    } else {
        kept = shiftRight(significand, dropped).lo;
        const bool half = bitAt(significand, dropped - 1);
        const bool aboveHalf = anyLowBits(significand, dropped - 1);
        if (half && (aboveHalf || (kept & 1u) != 0)) ++kept;
    }
    // kept carries the implicit bit for normal results, so adding it to the
    // biased exponent of its ulp lands on the right encoding; a carry out of
    // rounding (up to the next power of two, from the largest subnormal into
    // the smallest normal, or from the largest finite to infinity) simply
    // propagates into the exponent field.
    const uint64_t magnitude = (static_cast<uint64_t>(ulp - kMinExponent) << 52) + kept;
    return fromBits((negative ? kSignBit : 0) | magnitude);
}

double roundToDouble(const Term& t) { return roundToDouble(t.negative, t.significand, t.exponent); }

}  // namespace

double softwareFma(double a, double b, double c) {
    const uint64_t ab = bitsOf(a), bb = bitsOf(b), cb = bitsOf(c);
    if (isNan(ab)) return fromBits(ab | kQuietBit);
    if (isNan(bb)) return fromBits(bb | kQuietBit);
    if (isNan(cb)) return fromBits(cb | kQuietBit);

    const bool productNegative = isNegative(ab) != isNegative(bb);
    if (isInfinite(ab) || isInfinite(bb)) {
        if (isZero(ab) || isZero(bb)) return std::numeric_limits<double>::quiet_NaN();
        if (isInfinite(cb) && isNegative(cb) != productNegative)
            return std::numeric_limits<double>::quiet_NaN();
        return infinity(productNegative);
    }
    if (isInfinite(cb)) return c;
    if (isZero(ab) || isZero(bb)) {
        // An exact zero product: the sum is c, and a sum of two zeros is -0
        // only when both are -0.
        if (isZero(cb)) return signedZero(productNegative && isNegative(cb));
        return c;
    }

    const Unpacked x = unpack(ab), y = unpack(bb);
    const Term product = normalised(productNegative, x.exponent + y.exponent,
                                    multiply(x.significand, y.significand));
    // The exact product is nonzero, so adding a zero changes nothing (and its
    // sign cannot matter).
    if (isZero(cb)) return roundToDouble(product);

    const Unpacked z = unpack(cb);
    const Term addend = normalised(z.negative, z.exponent, Wide{0, z.significand});

    Term larger = product, smaller = addend;
    if (magnitudeLess(larger, smaller)) std::swap(larger, smaller);
    const Wide aligned = alignTo(larger, smaller);
    Term sum = larger;
    if (larger.negative == smaller.negative) {
        sum.significand = add(larger.significand, aligned);
    } else {
        sum.significand = subtract(larger.significand, aligned);
        // Exact cancellation gives +0 when rounding to nearest.
        if (isZero(sum.significand)) return 0.0;
    }
    return roundToDouble(sum);
}

}  // namespace mavrel

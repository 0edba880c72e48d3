// softwareFma must return a * b + c rounded once, on every target. The table
// holds exact answers as bit patterns, so it means something even where the C
// runtime's fma is wrong; the random runs compare with every correct fma the
// target has: glibc's, and the CPU's instruction.

#include "engine/exact_fma.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/fma_hard_cases.h"
#include "tests/support/random.h"

namespace mavrel {
namespace {

using test::bitsOf;
using test::doubleFromBits;
using test::HardCase;
using test::kAnyNan;

constexpr uint64_t kSignBit = 0x8000000000000000u;
constexpr uint64_t kInfinityBits = 0x7ff0000000000000u;
constexpr uint64_t kFractionMask = 0x000fffffffffffffu;
constexpr uint64_t kImplicitBit = 0x0010000000000000u;
constexpr uint64_t kLargestFinite = 0x7fefffffffffffffu;

bool isNan(double x) { return (bitsOf(x) & ~kSignBit) > kInfinityBits; }
bool isQuietNan(double x) { return isNan(x) && (bitsOf(x) & 0x0008000000000000u) != 0; }
bool sameResult(double x, double y) { return bitsOf(x) == bitsOf(y) || (isNan(x) && isNan(y)); }

std::string hex(double x) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, bitsOf(x));
    return text;
}

struct Fma {
    const char* name;
    double (*fma)(double, double, double);
};

// The implementations that must be exact on this machine.
std::vector<Fma> exactImplementations() {
    std::vector<Fma> all = {
        {"softwareFma", softwareFma},
        {"exactFma", [](double a, double b, double c) { return exactFma(a, b, c); }}};
    if (cpuHasFma()) all.push_back({"hardwareFma", hardwareFma});
    return all;
}

// --- hard cases with known answers -------------------------------------------

TEST(ExactFmaTable, EveryPathGivesTheExactBits) {
    for (const Fma& f : exactImplementations()) {
        for (const HardCase& t : test::kFmaHardCases) {
            SCOPED_TRACE(std::string(f.name) + ": " + t.what);
            const double a = doubleFromBits(t.a), b = doubleFromBits(t.b), c = doubleFromBits(t.c);
            for (const double r : {f.fma(a, b, c), f.fma(b, a, c)}) {
                if (t.expected == kAnyNan) {
                    EXPECT_TRUE(isQuietNan(r)) << hex(r);
                } else {
                    EXPECT_EQ(hex(r), hex(doubleFromBits(t.expected)));
                }
            }
        }
    }
}

// --- random hard cases against the references --------------------------------

using test::Random;

int highestBit(uint64_t x) { return 63 - __builtin_clzll(x); }  // x != 0

// sign * m * 2^e, which must be a double: the generators stay inside the range.
double scaled(bool negative, uint64_t m, int e) {
    uint64_t bits = 0;
    if (m != 0) {
        const int top = highestBit(m);
        if (top > 52) throw std::logic_error("more than 53 significant bits");
        // Normalise to a leading bit at 2^52, or for a subnormal as far as the
        // exponent allows.
        int shift = 52 - top;
        if (e - shift < -1074) shift = e + 1074;
        if (shift < 0) {
            if (-shift > 52 || (m & ((uint64_t{1} << -shift) - 1)) != 0)
                throw std::logic_error("bits below 2^-1074");
            m >>= -shift;
        } else {
            m <<= shift;
        }
        e -= shift;
        if (m < kImplicitBit) {
            bits = m;  // subnormal, e == -1074
        } else {
            if (e + 1075 > 2046) throw std::logic_error("above the finite range");
            bits = (static_cast<uint64_t>(e + 1075) << 52) | (m & kFractionMask);
        }
    }
    return doubleFromBits(bits | (negative ? kSignBit : 0));
}

// A significand with its leading bit at 2^52. One in four sits next to a power
// of two or has few bits set, where carries and cancellation reach furthest.
uint64_t randomSignificand(Random& rng) {
    switch (rng.below(8)) {
        case 0: return kImplicitBit + rng.below(16);
        case 1: return 2 * kImplicitBit - 1 - rng.below(16);
        case 2: return kImplicitBit | (rng.below(256) << rng.below(45));
        default: return kImplicitBit | (rng.next() & kFractionMask);
    }
}

// A double of random sign whose leading bit is 2^leading (held to the range of
// doubles); below 2^-1022 it is subnormal and keeps the bits that fit.
double randomDouble(Random& rng, int leading) {
    leading = leading < -1074 ? -1074 : (leading > 1023 ? 1023 : leading);
    const int lost = leading < -1022 ? -1022 - leading : 0;
    return scaled(rng.coin(), randomSignificand(rng) >> lost, leading - 52 + lost);
}

// The exact product of two significands as 128 bits (built from 32-bit halves,
// as 32-bit targets have no 128-bit integer).
struct Product {
    uint64_t hi, lo;
};

Product multiply(uint64_t x, uint64_t y) {
    const uint64_t x0 = x & 0xffffffffu, x1 = x >> 32, y0 = y & 0xffffffffu, y1 = y >> 32;
    const uint64_t middle =
        ((x0 * y0) >> 32) + ((x0 * y1) & 0xffffffffu) + ((x1 * y0) & 0xffffffffu);
    return {x1 * y1 + ((x0 * y1) >> 32) + ((x1 * y0) >> 32) + (middle >> 32), x * y};
}

int highestBit(Product p) { return p.hi != 0 ? 64 + highestBit(p.hi) : highestBit(p.lo); }

// count (< 64) bits of p starting at bit from; bits past the top are 0.
uint64_t bitField(Product p, int from, int count) {
    if (count <= 0) return 0;
    uint64_t field;
    if (from >= 64) field = p.hi >> (from - 64);
    else if (from == 0) field = p.lo;
    else field = (p.lo >> from) | (p.hi << (64 - from));
    return field & ((uint64_t{1} << count) - 1);
}

struct Triple {
    double a, b, c;
};

// Negating a factor and the addend together keeps the magnitude of the sum.
Triple withRandomSigns(Random& rng, Triple t) {
    if (rng.coin()) t = {-t.a, t.b, -t.c};
    if (rng.coin()) t = {t.a, -t.b, -t.c};
    return t;
}

// An odd significand times 2^zeros: the product of two such puts its lowest set
// bit at the sum of the zeros, which places the tie bit.
uint64_t significandWithLowestBit(Random& rng, int zeros) {
    return ((randomSignificand(rng) >> zeros) << zeros) | (uint64_t{1} << zeros);
}

// a * b + c exactly halfway between two doubles, or one unit of the product's
// last bit either side of halfway.
Triple exactTie(Random& rng) {
    const int za = rng.between(0, 25), zb = rng.between(0, 25);
    const uint64_t x = significandWithLowestBit(rng, za), y = significandWithLowestBit(rng, zb);
    const int ex = rng.between(-300, 300) - 52, ey = rng.between(-300, 300) - 52;
    const Product p = multiply(x, y);
    const int top = highestBit(p), lowest = za + zb;
    const double a = scaled(false, x, ex), b = scaled(false, y, ey);
    const int scale = ex + ey;  // of the product's bit 0

    const int window = lowest + 54;  // the kept bits of a tie at the lowest set bit
    if (rng.coin() && window <= top) {
        // The addend cancels every bit above the window and leaves a sum with
        // its leading bit at window - 1 and its lowest at the tie bit.
        const uint64_t above = bitField(p, window, top - window + 1);
        if (bitField(p, window - 1, 1) != 0)
            return withRandomSigns(rng, {a, b, scaled(true, above, window + scale)});
        // Leading bit clear: cancel one unit less, which sets it.
        const bool negative = above != 0;
        const uint64_t units = negative ? 2 * above - 1 : 1;
        return withRandomSigns(rng, {a, b, scaled(negative, units, window - 1 + scale)});
    }
    // The addend replaces the bits below the product's last kept bit by exactly
    // one half, or one unit more or less.
    const int dropped = top - 52;
    const int64_t below = static_cast<int64_t>(p.lo & ((uint64_t{1} << dropped) - 1));
    const int64_t units = (int64_t{1} << (dropped - 1)) - below + rng.between(-1, 1);
    return withRandomSigns(
        rng, {a, b, scaled(units < 0, static_cast<uint64_t>(units < 0 ? -units : units), scale)});
}

// A product that is itself a tie (odd, 54 bits), nudged by a tiny addend or left alone.
Triple tieNudgedByTinyAddend(Random& rng) {
    const uint64_t lo = (uint64_t{1} << 53) / 3 + 1, hi = ((uint64_t{1} << 54) - 1) / 3;
    const uint64_t x = (lo + rng.below(hi - lo)) | 1;  // 3 * x: odd, 54 bits
    const int ex = rng.between(-300, 300), ey = rng.between(-300, 300);
    const double c = rng.below(4) == 0 ? 0.0 : randomDouble(rng, ex + ey - rng.between(1, 200));
    return withRandomSigns(rng, {scaled(false, x, ex), scaled(false, 3, ey), c});
}

// A subnormal result halfway (or near halfway) between two subnormals: the
// product's lowest set bit lands on 2^-1075 and the addend cancels all bits
// above the subnormal range.
Triple subnormalTie(Random& rng) {
    const int za = rng.between(13, 25), zb = rng.between(13, 25);
    const uint64_t x = significandWithLowestBit(rng, za), y = significandWithLowestBit(rng, zb);
    const Product p = multiply(x, y);
    const int top = highestBit(p), lowest = za + zb;
    const int scale = -1075 - lowest + (rng.coin() ? 0 : rng.between(-2, 2));
    const int ex = rng.between(-600, -480) - 52, ey = scale - ex;
    const int kept = rng.between(lowest >= 52 ? 1 : 52 - lowest, 52);  // subnormal bits of the sum
    const int window = lowest + 1 + kept;
    const uint64_t above = bitField(p, window, top - window + 1);
    return withRandomSigns(
        rng, {scaled(false, x, ex), scaled(false, y, ey), scaled(true, above, window + scale)});
}

// c next to -(a * b) rounded: most bits cancel and the result comes from the
// product's lowest bits.
Triple nearCancellation(Random& rng, int productLeading) {
    const int la = rng.between(-200, 200);
    const double a = randomDouble(rng, la), b = randomDouble(rng, productLeading - la);
    const uint64_t negated = bitsOf(-(a * b));
    switch (rng.below(3)) {
        case 0:  // a few doubles away
            return {a, b, doubleFromBits(negated + static_cast<uint64_t>(rng.between(-8, 8)))};
        case 1: {  // the leading bits agree, the rest are random
            const uint64_t randomBits = (uint64_t{1} << rng.between(0, 52)) - 1;
            return {a, b, doubleFromBits((negated & ~randomBits) | (rng.next() & randomBits))};
        }
        default: {  // the leading bits agree, the rest are zero
            const uint64_t droppedBits = (uint64_t{1} << rng.between(0, 52)) - 1;
            return {a, b, doubleFromBits(negated & ~droppedBits)};
        }
    }
}

// Counts the triples on which softwareFma differs from a reference (glibc's fma
// where the target has it, the CPU's instruction where it exists) or the
// dispatching exactFma differs from softwareFma, and shows the first few.
class Comparison {
public:
    static bool available() {
#ifdef __GLIBC__
        return true;
#else
        return cpuHasFma();
#endif
    }

    void check(const Triple& t) {
        const double soft = softwareFma(t.a, t.b, t.c);
#ifdef __GLIBC__
        compare("glibc fma", std::fma(t.a, t.b, t.c), soft, t);
#endif
        if (hardware_) compare("FMA instruction", hardwareFma(t.a, t.b, t.c), soft, t);
        compare("exactFma", exactFma(t.a, t.b, t.c), soft, t);
    }

    uint64_t mismatches() const { return mismatches_; }

private:
    void compare(const char* reference, double expected, double soft, const Triple& t) {
        if (sameResult(expected, soft)) return;
        if (++mismatches_ <= 8) {
            ADD_FAILURE() << "fma(" << hex(t.a) << ", " << hex(t.b) << ", " << hex(t.c)
                          << "): " << reference << " gives " << hex(expected) << ", softwareFma "
                          << hex(soft);
        }
    }

    bool hardware_ = cpuHasFma();
    uint64_t mismatches_ = 0;
};

template <typename Generate>
void compareOnCases(uint64_t seed, int count, Generate generate) {
    if (!Comparison::available()) GTEST_SKIP() << "no correct fma to compare with on this target";
    Random rng(seed);
    Comparison comparison;
    for (int i = 0; i < count; ++i) comparison.check(generate(rng));
    EXPECT_EQ(comparison.mismatches(), 0u);
}

constexpr int kCasesPerRun = 2000000;

TEST(ExactFmaRandom, RandomOperands) {
    compareOnCases(1, kCasesPerRun, [](Random& rng) -> Triple {
        if (rng.below(4) == 0) {
            return {doubleFromBits(rng.next()), doubleFromBits(rng.next()),
                    doubleFromBits(rng.next())};
        }
        // Magnitudes close enough for the product and the addend to overlap.
        const int la = rng.between(-300, 300), lb = rng.between(-300, 300);
        return {randomDouble(rng, la), randomDouble(rng, lb),
                randomDouble(rng, la + lb + rng.between(-110, 110))};
    });
}

TEST(ExactFmaRandom, NearCancellation) {
    compareOnCases(2, kCasesPerRun,
                   [](Random& rng) { return nearCancellation(rng, rng.between(-400, 400)); });
}

TEST(ExactFmaRandom, ExactTiesAndNearTies) {
    compareOnCases(3, kCasesPerRun, [](Random& rng) {
        return rng.below(4) == 0 ? tieNudgedByTinyAddend(rng) : exactTie(rng);
    });
}

TEST(ExactFmaRandom, SubnormalResults) {
    compareOnCases(4, kCasesPerRun, [](Random& rng) -> Triple {
        switch (rng.below(4)) {
            case 0: return subnormalTie(rng);
            case 1: return nearCancellation(rng, rng.between(-1040, -960));
            case 2: {  // a subnormal factor
                const int lb = rng.between(0, 60), la = rng.between(-1074, -1023);
                return {randomDouble(rng, la), randomDouble(rng, lb),
                        randomDouble(rng, rng.between(-1074, la + lb + 5))};
            }
            default: {  // a product below the normal range, a small addend
                const int la = rng.between(-600, -500), lb = rng.between(-1130, -1000) - la;
                const double c =
                    rng.below(8) == 0 ? 0.0 : randomDouble(rng, rng.between(-1074, -1015));
                return {randomDouble(rng, la), randomDouble(rng, lb), c};
            }
        }
    });
}

TEST(ExactFmaRandom, ProductsNearOverflowAndUnderflow) {
    compareOnCases(5, kCasesPerRun, [](Random& rng) -> Triple {
        switch (rng.below(4)) {
            case 0: {  // around the largest finite value
                const int la = rng.between(400, 600), lb = rng.between(1018, 1030) - la;
                return {randomDouble(rng, la), randomDouble(rng, lb),
                        randomDouble(rng, rng.between(1000, 1023))};
            }
            case 1: {  // a product just past the range that the addend brings back
                const uint64_t x = kImplicitBit + rng.below(uint64_t{1} << 20);
                const uint64_t y = kImplicitBit + rng.below(uint64_t{1} << 20);
                const int ex = rng.between(400, 500) - 52,
                          ey = 1024 - 104 - ex + rng.between(-1, 0);
                const double c =
                    doubleFromBits(kSignBit | (kLargestFinite - rng.below(uint64_t{1} << 21)));
                return withRandomSigns(rng, {scaled(false, x, ex), scaled(false, y, ey), c});
            }
            case 2: {  // a product far below the range
                const int la = rng.between(-1074, -500), lb = rng.between(-1300, -1075) - la;
                const double c =
                    rng.below(8) == 0 ? -0.0 : randomDouble(rng, rng.between(-1074, -900));
                return {randomDouble(rng, la), randomDouble(rng, lb), c};
            }
            default:  // two subnormal factors
                return {randomDouble(rng, rng.between(-1074, -1023)),
                        randomDouble(rng, rng.between(-1074, -1023)),
                        rng.below(8) == 0 ? 0.0 : randomDouble(rng, rng.between(-1074, -1023))};
        }
    });
}

TEST(ExactFmaRandom, EveryTripleOfSpecialValues) {
    const uint64_t values[] = {
        0x0000000000000000, 0x0000000000000001, 0x000fffffffffffff, 0x0010000000000000,
        0x1e60000000000000, 0x3ff0000000000000, 0x3ff0000000000001, 0x3ff8000000000000,
        0x7fe0000000000000, 0x7fefffffffffffff, 0x7ff0000000000000, 0x7ff8000000000000,
        0x7ff0000000000001, 0x4340000000000000, 0x3ca0000000000000, 0x5fe0000000000000,
    };
    std::vector<Triple> triples;
    for (const uint64_t a : values)
        for (const uint64_t b : values)
            for (const uint64_t c : values)
                for (const uint64_t signs : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u})
                    triples.push_back({doubleFromBits(a | ((signs & 1) ? kSignBit : 0)),
                                       doubleFromBits(b | ((signs & 2) ? kSignBit : 0)),
                                       doubleFromBits(c | ((signs & 4) ? kSignBit : 0))});
    std::size_t next = 0;
    compareOnCases(6, static_cast<int>(triples.size()), [&](Random&) { return triples[next++]; });
}

}  // namespace
}  // namespace mavrel

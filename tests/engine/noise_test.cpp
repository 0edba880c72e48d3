/*
 * Pins the noise-word arithmetic and its use on samples: stepping one word or a left/right pair,
 * seeding, replacing near-silent samples, finding and building binary exponents, and dithering a
 * double to float. Several floating-point results are compared by bit pattern, so a changed last
 * bit or sign of zero fails. The tests share no state but the C library's rand sequence, which one
 * of them reseeds for itself.
 */
#include "engine/noise.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/retreat_noise.h"

namespace mavrel {
namespace {

using test::bitsOf;

TEST(NoiseWord, XorshiftStepsFromOne) {
    EXPECT_EQ(advanceNoise(1u), 270369u);
    EXPECT_EQ(advanceNoise(270369u), 67634689u);
}

using test::retreatNoise;

TEST(NoiseWord, PairStepMovesTheRightWordOnOnlyWhenStrictlyWithinTwoToThe30) {
    // Both words step to 270369, a distance of 0, so the right one steps again to 67634689 while
    // the left stays put.
    std::uint32_t l = 1, r = 1;
    advanceNoisePair(l, r);
    EXPECT_EQ(l, 270369u);
    EXPECT_EQ(r, 67634689u);

    const std::uint32_t steppedLeft = 0x9E3779B9u;
    struct Case {
        std::int64_t distance;  // steppedRight - steppedLeft
        bool close;
    };
    const Case cases[] = {
        {0, true},           {1073741823, true},   {-1073741823, true},
        {1073741824, false}, {-1073741824, false}, {2147483648, false},
    };
    for (const Case& c : cases) {
        const std::uint32_t steppedRight = steppedLeft + static_cast<std::uint32_t>(c.distance);
        // Stepping back first lets each case set the distance that holds after one step, which is
        // the one that decides: at 1073741823 the right word moves on again, at 1073741824 it
        // stays at steppedRight.
        std::uint32_t left = retreatNoise(steppedLeft);
        std::uint32_t right = retreatNoise(steppedRight);
        ASSERT_EQ(advanceNoise(right), steppedRight);
        advanceNoisePair(left, right);
        EXPECT_EQ(left, steppedLeft);
        EXPECT_EQ(right, c.close ? advanceNoise(steppedRight) : steppedRight) << c.distance;
    }
}

TEST(NoiseWord, SeedIsTheNegatedFirstNonZeroDraw) {
    std::vector<int> draws = {41};
    // at() throws past the end of the list, so a seed that kept drawing after a non-zero value
    // would fail. The result is 2^32 - 41 = 4294967255.
    auto next = [&draws, i = std::size_t{0}]() mutable { return draws.at(i++); };
    EXPECT_EQ(seedNoiseFrom(next), 4294967255u);

    draws = {0, 0, 7};
    auto skipZero = [&draws, i = std::size_t{0}]() mutable { return draws.at(i++); };
    EXPECT_EQ(seedNoiseFrom(skipZero), 4294967289u);

    draws = {32767};
    auto largest = [&draws, i = std::size_t{0}]() mutable { return draws.at(i++); };
    EXPECT_EQ(seedNoiseFrom(largest), 4294934529u);
}

TEST(NoiseWord, SeedNoiseTakesSuccessiveRandDraws) {
    std::srand(1234);
    std::vector<std::uint32_t> expected;
    for (int i = 0; i < 3; ++i) {
        int r;
        do r = std::rand();
        while (r == 0);
        expected.push_back(0u - static_cast<std::uint32_t>(r));
    }
    // Replays the draws gathered above, whatever rand the platform has. Each seed must stop at its
    // first non-zero draw, or the later words would differ.
    std::srand(1234);
    for (std::uint32_t word : expected) EXPECT_EQ(seedNoise(), word);
}

TEST(NearSilence, ReplacesOnlyMagnitudesStrictlyBelowTheThreshold) {
    const std::uint32_t word = 4000000000u;
    // The word counts as unsigned: 4000000000 gives about +4.72e-8, where a signed reading would
    // be negative. Samples of either sign get this same positive value.
    const double replacement = 4000000000.0 * 1.18e-17;
    struct Case {
        double x;
        bool replaced;
    };
    const Case cases[] = {
        {0.0, true},
        {-0.0, true},
        {-1e-30, true},
        {std::nextafter(1.18e-23, 0.0), true},
        {-std::nextafter(1.18e-23, 0.0), true},
        {1.18e-23, false},
        {-1.18e-23, false},
        {0.25, false},
        {INFINITY, false},
        {-INFINITY, false},
    };
    for (const Case& c : cases) {
        const double out = replaceSilence(c.x, word);
        EXPECT_EQ(bitsOf(out), bitsOf(c.replaced ? replacement : c.x)) << c.x;
    }
    EXPECT_TRUE(std::isnan(replaceSilence(NAN, word)));
    EXPECT_EQ(bitsOf(replaceSilence(0.0, 4294967295u)), bitsOf(4294967295.0 * 1.18e-17));
}

TEST(BitExponent, MatchesFrexpOnEveryKindOfValue) {
    struct Case {
        double value;
        int exponent;
    };
    // As with frexp, the fraction lies in [0.5, 1): -3.0 is -0.75 * 2^2, hence 2. Subnormals count
    // from their leading bit, so 2^-1074 gives -1073.
    const Case cases[] = {
        {0.0, 0},           {-0.0, 0},
        {1.0, 1},           {0.5, 0},
        {0.75, 0},          {-3.0, 2},
        {DBL_MAX, 1024},    {DBL_MIN, -1021},
        {0x1p-1074, -1073}, {0x1.8p-1070, -1069},
        {0x1p-149, -148},   {FLT_MAX, 128},
    };
    for (const Case& c : cases) EXPECT_EQ(binaryExponent(c.value), c.exponent) << c.value;
    EXPECT_EQ(binaryExponent(INFINITY), 0);
    EXPECT_EQ(binaryExponent(NAN), 0);
}

TEST(BitExponent, PowerOfTwoIsExact) {
    EXPECT_EQ(powerOfTwo(0), 1.0);
    EXPECT_EQ(powerOfTwo(62), 0x1p62);
    EXPECT_EQ(powerOfTwo(-86), 0x1p-86);
    EXPECT_EQ(powerOfTwo(190), 0x1p190);
}

TEST(Dither, MidpointCasesFollowTheWord) {
    const double midpoint = 1.0 + 0x1p-24;  // between 1.0 and 1 + 2^-23
    struct Case {
        double y;
        std::uint32_t word;
        float expected;
    };
    // The noise has the sign of word - 2147483647: the largest word pushes up and 0 pushes down,
    // for negative samples too, so -midpoint becomes -1.0 with the largest word and moves away
    // from zero with 0.
    const Case cases[] = {
        {midpoint, 4294967295u, 1.0f + 0x1p-23f},
        {midpoint, 0u, 1.0f},
        {midpoint, 2147483647u, 1.0f},  // noise term 0: the tie goes to even
        {-midpoint, 4294967295u, -1.0f},
        {-midpoint, 0u, -(1.0f + 0x1p-23f)},
        {0.0, 2147483647u, 0.0f},
        {0.0, 4294967295u, static_cast<float>(0x1p62 * (2147483648.0 * 3.553e-44))},
        {0.1, 0u, 0.1f},  // far from a midpoint: nearest, whatever the word
        {0.1, 4294967295u, 0.1f},
        {-1234.5678, 123456789u, -1234.5678f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(ditherToFloat(c.y, c.word)), bitsOf(c.expected))
            << c.y << " word " << c.word;
    }
    const float tiny = ditherToFloat(0.0, 4294967295u);
    EXPECT_GT(tiny, 3.4e-16f);
    EXPECT_LT(tiny, 3.6e-16f);
}

TEST(Dither, NonFiniteValuesPassThrough) {
    EXPECT_EQ(ditherToFloat(INFINITY, 0u), INFINITY);
    EXPECT_EQ(ditherToFloat(-INFINITY, 4294967295u), -INFINITY);
    EXPECT_TRUE(std::isnan(ditherToFloat(NAN, 12345u)));
    // Finite, but far beyond FLT_MAX, so the float result is infinity.
    EXPECT_EQ(ditherToFloat(1e300, 0u), INFINITY);
}

}  // namespace
}  // namespace mavrel

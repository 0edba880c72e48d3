/*
 * Pins the arithmetic of the one-channel filter to exact bits. blockCoefficient turns Freq and the
 * sample rate into a factor k, and processSample uses k to move a lowpass, from which it shapes
 * the output and a four-value history. The tests cover the bound on k, the exact rounding of its
 * formula, the first samples from a zero state, the guard that decides whether the history moves,
 * and how non-finite input stays in the state. They compare bits where a rounding change must not
 * slip through.
 */
#include "engine/channel_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/bits.h"
#include "tests/support/signals.h"

namespace mavrel {
namespace {

using test::bitsOf;

// At 44100 Hz the rate factor is exactly 1, so k is (freq / 2) squared: 0.5 gives 0.25 * 0.25 =
// 1/16.
TEST(BlockCoefficient, NominalValuesAreExact) {
    EXPECT_EQ(blockCoefficient(0.5f, 44100.0), 1.0 / 16.0);
    EXPECT_EQ(blockCoefficient(1.0f, 44100.0), 0.25);
    EXPECT_EQ(blockCoefficient(0.0f, 96000.0), 0.0);
}

// The formula without the bound, for comparison.
double unboundedCoefficient(float freq, double rate) {
    const double f = static_cast<double>(freq) * 0.5;
    return (f * f) / (rate * 2.2675736961451248e-05);
}

TEST(BlockCoefficient, IsBoundedToOneWhereTheFormulaExceedsIt) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float freq;
        double rate;
    };
    // Low rates, absurd values: the one-pole would overshoot or diverge.
    const Case cases[] = {{1.0f, 11024.0},  {1.0f, 5000.0},   {1.0f, 4000.0}, {0.5f, 1.0},
                          {1.0f, 1e-300},   {1e30f, 44100.0}, {inf, 44100.0}, {-inf, 48000.0},
                          {-2.5f, 11025.0}, {1.0f, 0.0}};
    for (const Case& c : cases) {
        // Confirms that the case really needs the bound, so the check below cannot pass by
        // accident.
        ASSERT_GT(unboundedCoefficient(c.freq, c.rate), 1.0) << c.freq << " at " << c.rate;
        EXPECT_EQ(bitsOf(blockCoefficient(c.freq, c.rate)), bitsOf(1.0))
            << c.freq << " at " << c.rate;
    }
    // A NaN must come through the bound as NaN and not turn into 1.
    EXPECT_TRUE(std::isnan(blockCoefficient(std::numeric_limits<float>::quiet_NaN(), 44100.0)));
    EXPECT_TRUE(std::isnan(blockCoefficient(0.5f, std::numeric_limits<double>::quiet_NaN())));
}

// From 11025 Hz up, with Freq in 0..1, the bound never applies: every bit of
// the unbounded coefficient stays, 1 itself included.
TEST(BlockCoefficient, UnchangedFrom11025HzUpForFreqInZeroToOne) {
    // The edge itself: 0.25 / 0.25 is exactly 1, so the bound has nothing to change.
    EXPECT_EQ(bitsOf(blockCoefficient(1.0f, 11025.0)), bitsOf(1.0));
    const double rates[] = {11025.0,  std::nextafter(11025.0, 1e9),
                            11025.5,  16000.0,
                            22050.0,  44100.0,
                            48000.0,  96000.0,
                            192000.0, 768000.0};
    for (const double rate : rates) {
        for (std::uint32_t step = 0; step <= 4096; ++step) {
            // Steps of 1/4096 are exact in single precision, so the division adds no rounding.
            const float freq = step == 4096 ? 1.0f : static_cast<float>(step) / 4096.0f;
            ASSERT_EQ(bitsOf(blockCoefficient(freq, rate)),
                      bitsOf(unboundedCoefficient(freq, rate)))
                << freq << " at " << rate;
        }
        for (const float freq : {std::nextafter(1.0f, 0.0f), 1e-45f, 0.99999994f}) {
            ASSERT_EQ(bitsOf(blockCoefficient(freq, rate)),
                      bitsOf(unboundedCoefficient(freq, rate)));
        }
    }
}

TEST(BlockCoefficient, MultipliesByTheStoredReciprocalRatherThanDividing) {
    const double rate = 14400.0;
    // Many rates give the same result either way; this one is usable only because the two
    // roundings differ.
    ASSERT_NE(rate * 2.2675736961451248e-05, rate / 44100.0);
    const double k = blockCoefficient(0.5f, rate);
    EXPECT_EQ(bitsOf(k), bitsOf(0x1.87fffffffffffp-3));  // 0.19140624999999997
    EXPECT_NE(k, 0.0625 / (rate / 44100.0));
}

#ifdef __GLIBC__
// The coefficient squares with a product; glibc's pow is correctly rounded, so
// the two must agree for every float, which is what keeps targets whose pow is
// less careful out of the result.
TEST(BlockCoefficient, ProductIsTheCorrectlyRoundedSquare) {
    // Walks the bit patterns of the non-negative finite floats in steps of 97 and stops before
    // infinity, 0x7F800000. Negative values would only repeat the same squares.
    for (std::uint32_t bits = 0; bits < 0x7F800000u; bits += 97) {
        const double f = static_cast<double>(test::floatFromBits(bits)) * 0.5;
        ASSERT_EQ(bitsOf(f * f), bitsOf(std::pow(f, 2.0))) << f;
    }
}
#endif

// Reference values worked out independently with exact rational arithmetic,
// rounding every step to double.
TEST(ProcessSample, FirstSamplesFromTheZeroStateMatchExactReference) {
    ChannelState state;
    const double k = blockCoefficient(0.5f, 44100.0);
    const double inputs[] = {0.5, -0.25, 0.75, 0.1};
    const double expected[] = {0x1.e28f497fac57cp-2, -0x1.0ce147e749029p-2, 0x1.63e0a43917f8dp-1,
                               0x1.5e556cd35a91fp-5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bitsOf(processSample(state, inputs[i], k)), bitsOf(expected[i])) << i;
        if (i == 0) {
            // The lowpass moves by k times its distance to the input: 0 + (0.5 - 0) / 16 = 1/32.
            EXPECT_EQ(state.lowpass, 1.0 / 32.0);
            const double removed = state.history[0];  // about 2.8e-7
            EXPECT_GT(removed, 2.7e-7);
            EXPECT_LT(removed, 2.9e-7);
            // From a zero state one shaped sample fills the four history slots with the same size
            // and alternating signs.
            EXPECT_EQ(state.history[1], -removed);
            EXPECT_EQ(state.history[2], removed);
            EXPECT_EQ(state.history[3], -removed);
        }
    }
    // Following the inputs by hand gives a lowpass of 0.03125, 0.013671875, about 0.059692 and
    // about 0.062212, which is this value.
    EXPECT_EQ(bitsOf(state.lowpass), bitsOf(0x1.fda3333333333p-5));
    EXPECT_EQ(bitsOf(state.history[0]), bitsOf(0x1.e7f670c000000p-29));
    EXPECT_EQ(bitsOf(state.history[3]), bitsOf(0x1.f80ce24d66000p-16));
}

TEST(ProcessSample, FreqZeroPassesInputThroughExactly) {
    ChannelState state;
    test::SignalGenerator g(7);
    for (int i = 0; i < 100000; ++i) {
        double x = g.uniform();
        if (i % 3 == 0) x *= 1e-20;
        // With k = 0 the lowpass stays at zero, so nothing is subtracted and the guard keeps the
        // shaping off. Tiny inputs must pass unchanged too.
        ASSERT_EQ(bitsOf(processSample(state, x, 0.0)), bitsOf(x)) << i;
    }
    EXPECT_EQ(state.lowpass, 0.0);
    for (double h : state.history) EXPECT_EQ(h, 0.0);
}

TEST(ProcessSample, GuardIsStrictlyGreaterThanTheThreshold) {
    const double x = 0.3;
    ChannelState atGuard;
    atGuard.lowpass = 1.18e-37;
    // Arbitrary non-zero marks, so any movement of the history would show.
    atGuard.history[0] = 11.0;
    atGuard.history[3] = -4.0;
    const ChannelState before = atGuard;
    // k = 0 keeps lowpass exactly where it is.
    EXPECT_EQ(bitsOf(processSample(atGuard, x, 0.0)), bitsOf(x - 1.18e-37 * 0.92));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(atGuard.history[i], before.history[i]);

    ChannelState aboveGuard = before;
    // One representable step above the threshold must already run the shaping.
    aboveGuard.lowpass = std::nextafter(1.18e-37, 1.0);
    processSample(aboveGuard, x, 0.0);
    EXPECT_NE(aboveGuard.history[0], before.history[0]);
}

TEST(ProcessSample, UnshapedSamplesLeaveTheHistoryOfTheLastShapedOne) {
    ChannelState state;
    const double k = 0.0625;
    processSample(state, 0.5, k);
    processSample(state, -0.5, k);
    const ChannelState shaped = state;
    // A lowpass pulled back to exactly zero fails the guard.
    state.lowpass = 0.0;
    // Zero input with k = 0 leaves the lowpass at zero, so the sample goes unshaped and the
    // history must keep its values rather than decay or clear.
    processSample(state, 0.0, 0.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(state.history[i]), bitsOf(shaped.history[i]));
}

TEST(ProcessSample, NonFiniteInputPoisonsTheChannelForGood) {
    struct Case {
        double poison;
        double k;
    };
    // Infinity poisons even at k = 0, because infinity times zero is NaN. With a positive k the
    // lowpass becomes infinite, and the next finite sample gives infinity minus infinity, again
    // NaN.
    const Case cases[] = {{NAN, 0.0625}, {INFINITY, 0.0625}, {-INFINITY, 0.25}, {INFINITY, 0.0}};
    for (const Case& c : cases) {
        ChannelState state;
        processSample(state, 0.5, c.k);
        processSample(state, c.poison, c.k);
        // Finite input cannot heal the channel, since each new lowpass is computed from the old
        // one.
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(std::isnan(processSample(state, 0.25, c.k))) << c.poison << " k " << c.k;
        }
    }
}

}  // namespace
}  // namespace mavrel

/*
 * Drives the stereo processor block by block and compares its output samples, channel states and
 * noise words, mostly bit for bit, with a second run or a frame-by-frame reference. Tests fix both
 * noise words first, then copy the processor before any block runs, so the copies start from one
 * state and a later difference comes from the processing. The typed tests run for float and double
 * through one wrapper that picks the matching entry point. The reference applies the transform
 * alone and never resets a channel, so tests of recovery after NaN or infinity clear its channel
 * states by hand.
 */
#include "engine/stereo_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/signals.h"

namespace mavrel {
namespace {

using test::bitsOf;

// Defaults for tests that need no particular setting. Those that depend on the Freq or the rate,
// such as the low-rate test, pass their own.
constexpr float kFreq = 0.63f;
constexpr double kRate = 48000.0;

// Construction draws the words from the std::rand sequence, so overwriting them makes a test
// repeatable whatever ran before it. The channel states stay as constructed.
StereoProcessor processorWithWords(std::uint32_t left, std::uint32_t right) {
    StereoProcessor p;
    p.noiseL = left;
    p.noiseR = right;
    return p;
}

// The channel states are compared as bytes because they may hold NaN, which is unequal to itself
// under ==. Bytes also tell -0.0 from 0.0. Padding, if a channel state ever gained any, would take
// part in the comparison too.
bool sameState(const StereoProcessor& a, const StereoProcessor& b) {
    return std::memcmp(&a.left, &b.left, sizeof a.left) == 0 &&
           std::memcmp(&a.right, &b.right, sizeof a.right) == 0 && a.noiseL == b.noiseL &&
           a.noiseR == b.noiseR;
}

template <typename Sample>
void process(StereoProcessor& p, const Sample* in0, const Sample* in1, Sample* out0, Sample* out1,
             std::int32_t frames, float freq = kFreq, double rate = kRate) {
    // The choice must be made at compile time: with a plain if, both calls would have to compile
    // for each Sample, and a float pointer does not convert to a double pointer.
    if constexpr (std::is_same_v<Sample, float>) {
        p.processFloat(in0, in1, out0, out1, frames, {freq}, rate);
    } else {
        p.processDouble(in0, in1, out0, out1, frames, {freq}, rate);
    }
}

template <typename Sample>
class StereoBlock : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
// Each TYPED_TEST below is instantiated twice, once with TypeParam float and once with double.
TYPED_TEST_SUITE(StereoBlock, SampleTypes);

TYPED_TEST(StereoBlock, EmptyAndNegativeBlocksTouchNothing) {
    using Sample = TypeParam;
    StereoProcessor p = processorWithWords(123456789u, 987654321u);
    // The 7 is a sentinel that shows any write. The two outputs share this vector, the first at
    // index 0 and the second at index 2.
    std::vector<Sample> in(4, Sample(0.5)), out(4, Sample(7));
    // A negative count has to be handled while still signed: converted to an unsigned size, -1
    // would become a huge frame count.
    for (std::int32_t frames : {0, -1, -8192}) {
        const StereoProcessor before = p;
        process<Sample>(p, in.data(), in.data(), out.data(), out.data() + 2, frames);
        EXPECT_TRUE(sameState(before, p));
        for (Sample s : out) EXPECT_EQ(s, Sample(7));
    }
}

TYPED_TEST(StereoBlock, AliasedBuffersGiveTheResultOfSeparateBuffers) {
    using Sample = TypeParam;
    const std::size_t n = 20000;
    const auto left = test::testSignal(1, n), right = test::testSignal(2, n);
    const std::vector<Sample> inL(left.begin(), left.end()), inR(right.begin(), right.end());

    StereoProcessor separate = processorWithWords(0xDEADBEEFu, 0x12345678u);
    // Both copies are taken before the first block runs, so all three processors start from the
    // same words and states.
    StereoProcessor inPlace = separate, crossed = separate;
    std::vector<Sample> outL(n), outR(n);
    process<Sample>(separate, inL.data(), inR.data(), outL.data(), outR.data(), n);

    std::vector<Sample> bufL = inL, bufR = inR;
    process<Sample>(inPlace, bufL.data(), bufR.data(), bufL.data(), bufR.data(), n);
    EXPECT_EQ(std::memcmp(bufL.data(), outL.data(), n * sizeof(Sample)), 0);
    EXPECT_EQ(std::memcmp(bufR.data(), outR.data(), n * sizeof(Sample)), 0);

    // Output 0 on input 1 and output 1 on input 0.
    std::vector<Sample> a = inL, b = inR;
    // This is the strictest order of access: b is input 1 and also output 0. Writing the left
    // result of a frame before reading that frame's right input would feed left output into the
    // right channel.
    process<Sample>(crossed, a.data(), b.data(), b.data(), a.data(), n);
    EXPECT_EQ(std::memcmp(b.data(), outL.data(), n * sizeof(Sample)), 0);
    EXPECT_EQ(std::memcmp(a.data(), outR.data(), n * sizeof(Sample)), 0);

    // Equal samples are not enough, since a state that differed only at the end of the block would
    // show up in the next one.
    EXPECT_TRUE(sameState(separate, inPlace));
    EXPECT_TRUE(sameState(separate, crossed));
}

TYPED_TEST(StereoBlock, WordsAdvanceOncePerFramePlusThePairRule) {
    using Sample = TypeParam;
    const std::int32_t n = 5000;
    std::vector<Sample> silence(n, Sample(0)), outL(n), outR(n);
    StereoProcessor p = processorWithWords(1u, 1u);
    std::uint32_t l = 1u, r = 1u;
    // The expected words come from stepping a separate pair once for each of the 5000 frames, with
    // no audio involved. The block must end on the same pair although every input sample is
    // silence.
    for (std::int32_t i = 0; i < n; ++i) advanceNoisePair(l, r);
    process<Sample>(p, silence.data(), silence.data(), outL.data(), outR.data(), n);
    EXPECT_EQ(p.noiseL, l);
    EXPECT_EQ(p.noiseR, r);
    // The first frame sees equal words: right steps twice.
    StereoProcessor first = processorWithWords(1u, 1u);
    process<Sample>(first, silence.data(), silence.data(), outL.data(), outR.data(), 1);
    // One step takes 1 to 270369 and a second step takes that to 67634689, so left has moved once
    // and right twice.
    EXPECT_EQ(first.noiseL, 270369u);
    EXPECT_EQ(first.noiseR, 67634689u);
}

TYPED_TEST(StereoBlock, SilenceIsReplacedSoTheChannelsDifferFromTheFirstFrame) {
    using Sample = TypeParam;
    const std::int32_t n = 256;
    std::vector<Sample> silence(n, Sample(0)), outL(n), outR(n);
    StereoProcessor p = processorWithWords(0x9E3779B9u, 0x7F4A7C15u);
    process<Sample>(p, silence.data(), silence.data(), outL.data(), outR.data(), n, 0.5f, 44100.0);
    for (std::int32_t i = 0; i < n; ++i) {
        EXPECT_NE(outL[i], outR[i]) << i;
        // The replacement must be non-zero yet inaudible, so the output of a silent input stays
        // above 0 but below 1e-7.
        EXPECT_GT(std::fabs(static_cast<double>(outL[i])), 0.0);
        EXPECT_LT(std::fabs(static_cast<double>(outL[i])), 1e-7);
    }
}

TEST(StereoProcessor, ConstructionSeedsLeftThenRightFromSuccessiveDraws) {
    std::srand(99);
    // Declarators in one declaration are initialised left to right, so first really is the earlier
    // draw. Seeding again with 99 rewinds the sequence, and the constructor then meets the same
    // two values.
    const std::uint32_t first = seedNoise(), second = seedNoise();
    std::srand(99);
    const StereoProcessor p;
    EXPECT_EQ(p.noiseL, first);
    EXPECT_EQ(p.noiseR, second);
    EXPECT_EQ(p.left.lowpass, 0.0);
    for (double h : p.right.history) EXPECT_EQ(h, 0.0);
}

// The float path is the double path plus the dither with each frame's advanced
// words, and both move the state identically, so a host may switch precision
// between blocks without a break in the noise sequence.
TEST(StereoProcessor, SwitchingPrecisionContinuesOneSequence) {
    const std::int32_t n = 8192;
    const auto first = test::toFloat(test::testSignal(3, 2 * n));
    const auto second = test::testSignal(4, 2 * n);
    // Widening float to double is exact, so both precisions process the same input values. Each
    // signal holds the left channel in its first n samples and the right channel in the next n.
    const std::vector<double> firstWide(first.begin(), first.end());

    StereoProcessor switching = processorWithWords(0xCAFEBABEu, 0x0BADF00Du);
    StereoProcessor doubles = switching;
    // Copied before the float block moves the words, so the loop below can replay them from the
    // start.
    std::uint32_t wordL = switching.noiseL, wordR = switching.noiseR;

    std::vector<float> fL(n), fR(n);
    std::vector<double> dL(n), dR(n);
    switching.processFloat(first.data(), first.data() + n, fL.data(), fR.data(), n, {kFreq}, kRate);
    doubles.processDouble(firstWide.data(), firstWide.data() + n, dL.data(), dR.data(), n, {kFreq},
                          kRate);
    ASSERT_TRUE(sameState(switching, doubles));
    for (std::int32_t i = 0; i < n; ++i) {
        advanceNoisePair(wordL, wordR);
        ASSERT_EQ(bitsOf(fL[i]), bitsOf(ditherToFloat(dL[i], wordL))) << i;
        ASSERT_EQ(bitsOf(fR[i]), bitsOf(ditherToFloat(dR[i], wordR))) << i;
    }

    std::vector<double> sL(n), sR(n);
    // Both processors now run in double on the same input. Any trace the float block left in the
    // state or the words would separate these outputs.
    switching.processDouble(second.data(), second.data() + n, sL.data(), sR.data(), n, {kFreq},
                            kRate);
    doubles.processDouble(second.data(), second.data() + n, dL.data(), dR.data(), n, {kFreq},
                          kRate);
    EXPECT_EQ(std::memcmp(sL.data(), dL.data(), n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(sR.data(), dR.data(), n * sizeof(double)), 0);
}

// The unrecovered outputs for one block, frame by frame: the transform alone.
template <typename Sample>
void referenceBlock(StereoProcessor& p, const std::vector<Sample>& inL,
                    const std::vector<Sample>& inR, std::vector<Sample>& outL,
                    std::vector<Sample>& outR, float freq, double rate) {
    // The coefficient is computed once, since Freq and rate hold for the whole block.
    const double k = blockCoefficient(freq, rate);
    for (std::size_t i = 0; i < inL.size(); ++i) {
        // The order within a frame matters: silence is replaced with the words as they stand, then
        // the pair advances, then the float dither uses the new words. Starting from words 1 and
        // 1, frame 0 replaces silence using 1 on both sides and dithers with 270369 and 67634689.
        const double yL =
            processSample(p.left, replaceSilence(static_cast<double>(inL[i]), p.noiseL), k);
        const double yR =
            processSample(p.right, replaceSilence(static_cast<double>(inR[i]), p.noiseR), k);
        advanceNoisePair(p.noiseL, p.noiseR);
        if constexpr (std::is_same_v<Sample, float>) {
            outL[i] = ditherToFloat(yL, p.noiseL);
            outR[i] = ditherToFloat(yR, p.noiseR);
        } else {
            outL[i] = yL;
            outR[i] = yR;
        }
    }
}

// Bit for bit, except that any NaN matches any NaN: which NaN an operation on
// two of them (or an invalid one) gives depends on the order the compiler
// picked for the operands.
template <typename Sample>
bool sameSamples(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool bothNaN = std::isnan(a[i]) && std::isnan(b[i]);
        // Comparing bytes keeps the sign of zero significant, which == would ignore.
        if (!bothNaN && std::memcmp(&a[i], &b[i], sizeof(Sample)) != 0) return false;
    }
    return true;
}

// A NaN or infinite input sample gives the transform's outputs to the end of its
// block; the next block starts that channel from the zero state with the words
// it has reached, and the other channel never notices.
TYPED_TEST(StereoBlock, NonFiniteInputSpoilsOnlyTheRestOfItsBlock) {
    using Sample = TypeParam;
    const std::int32_t n = 700;
    for (const double bad : {double(NAN), double(INFINITY), -double(INFINITY)}) {
        // The positions cover the first frame, the one after it, the middle and the last frame,
        // where no later sample of the block can show the fault.
        for (const std::int32_t at : {0, 1, 350, n - 1}) {
            // Three consecutive blocks of 700 frames: the bad sample goes into frames 0 to 699,
            // and the two that follow, 700 to 1399 and 1400 to 2099, are finite.
            const auto a = test::testSignal(11, 3 * n), b = test::testSignal(12, 3 * n);
            std::vector<Sample> inL(a.begin(), a.begin() + n), inR(b.begin(), b.begin() + n);
            inL[at] = static_cast<Sample>(bad);
            StereoProcessor p = processorWithWords(0xA5A5A5A5u, 0x5A5A5A5Au);
            StereoProcessor reference = p;
            std::vector<Sample> outL(n), outR(n), refL(n), refR(n);
            process<Sample>(p, inL.data(), inR.data(), outL.data(), outR.data(), n);
            referenceBlock(reference, inL, inR, refL, refR, kFreq, kRate);
            ASSERT_TRUE(sameSamples(outL, refL)) << bad << " at " << at;
            ASSERT_TRUE(sameSamples(outR, refR));
            // With the bad sample at n - 1 this is its own output, so an infinite input must give
            // NaN at once.
            EXPECT_TRUE(std::isnan(static_cast<double>(outL[n - 1])))
                << "the block keeps the fault";

            // Two more blocks: left from the zero state, right carried on.
            reference.left = ChannelState{};
            // Only the left state was cleared in the reference. Its noise words keep their values,
            // so a processor that reseeded or rewound them on recovery would fail here.
            for (int block = 1; block < 3; ++block) {
                std::vector<Sample> nextL(a.begin() + block * n, a.begin() + (block + 1) * n);
                std::vector<Sample> nextR(b.begin() + block * n, b.begin() + (block + 1) * n);
                process<Sample>(p, nextL.data(), nextR.data(), outL.data(), outR.data(), n);
                referenceBlock(reference, nextL, nextR, refL, refR, kFreq, kRate);
                ASSERT_TRUE(sameSamples(outL, refL)) << bad << " at " << at << ", block " << block;
                ASSERT_TRUE(sameSamples(outR, refR)) << bad << " at " << at << ", block " << block;
            }
            ASSERT_TRUE(sameState(p, reference));
        }
    }
}

// A NaN Freq gives NaN while it lasts; the first block with a sane Freq again
// starts both channels from the zero state. An empty block does not reset.
TYPED_TEST(StereoBlock, NanFreqSpoilsOnlyTheBlocksThatUseIt) {
    using Sample = TypeParam;
    const std::int32_t n = 256;
    const auto a = test::testSignal(13, n), b = test::testSignal(14, n);
    const std::vector<Sample> inL(a.begin(), a.end()), inR(b.begin(), b.end());
    std::vector<Sample> outL(n), outR(n), refL(n), refR(n);
    StereoProcessor p = processorWithWords(0x0F0F0F0Fu, 0xF0F0F0F0u);
    for (int block = 0; block < 2; ++block) {
        process<Sample>(p, inL.data(), inR.data(), outL.data(), outR.data(), n, NAN, kRate);
        for (std::int32_t i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isnan(static_cast<double>(outL[i])) &&
                        std::isnan(static_cast<double>(outR[i])));
        }
    }
    const StereoProcessor poisoned = p;
    // The Freq is sane here but there are no frames, so the reset has to wait for the next block
    // that has some.
    process<Sample>(p, inL.data(), inR.data(), outL.data(), outR.data(), 0, kFreq, kRate);
    ASSERT_TRUE(sameState(p, poisoned));
    // Confirms that the state really holds NaN; otherwise the recovery below would prove nothing.
    ASSERT_TRUE(std::isnan(p.left.lowpass));

    StereoProcessor reference = p;
    // Both channels are cleared because Freq feeds both, unlike a bad input sample, which reaches
    // one. The words carry on from where the NaN blocks left them.
    reference.left = ChannelState{};
    reference.right = ChannelState{};
    process<Sample>(p, inL.data(), inR.data(), outL.data(), outR.data(), n, kFreq, kRate);
    referenceBlock(reference, inL, inR, refL, refR, kFreq, kRate);
    EXPECT_TRUE(sameSamples(outL, refL));
    EXPECT_TRUE(sameSamples(outR, refR));
    EXPECT_TRUE(sameState(p, reference));
}

// Finite states are never touched, however large: the bound and the reset only
// act where the unbounded lowpass has already failed.
TEST(StereoProcessor, LargeFiniteStateIsKept) {
    StereoProcessor p = processorWithWords(3u, 5u);
    // These values are huge but finite. A reset triggered by size instead of by NaN or infinity
    // would give outputs computed from zero, which differ from the reference.
    p.left.lowpass = 1e300;
    p.right.history[2] = -std::numeric_limits<double>::max();
    StereoProcessor reference = p;
    std::vector<double> in(1, 0.25), outL(1), outR(1), refL(1), refR(1);
    p.processDouble(in.data(), in.data(), outL.data(), outR.data(), 1, {kFreq}, kRate);
    referenceBlock(reference, in, in, refL, refR, kFreq, kRate);
    EXPECT_TRUE(sameSamples(outL, refL));
    EXPECT_TRUE(sameSamples(outR, refR));
}

// At a rate too low for the unbounded coefficient the bounded one-pole still
// follows its input: the output stays finite and within a few times the input.
TEST(StereoProcessor, LowRatesStayFinite) {
    const std::int32_t n = 4000;
    const auto left = test::testSignal(15, n), right = test::testSignal(16, n);
    for (const double rate : {4000.0, 1000.0, 1.0}) {
        StereoProcessor p = processorWithWords(0x12345u, 0x54321u);
        std::vector<double> outL(n), outR(n);
        // The state carries over from block to block, so a slowly growing lowpass has 40000 frames
        // in which to pass the limit.
        for (int block = 0; block < 10; ++block) {
            p.processDouble(left.data(), right.data(), outL.data(), outR.data(), n, {1.0f}, rate);
            for (std::int32_t i = 0; i < n; ++i) {
                // This also catches NaN and infinity, because neither compares less than 4.
                ASSERT_LT(std::fabs(outL[i]), 4.0) << rate;
                ASSERT_LT(std::fabs(outR[i]), 4.0) << rate;
            }
        }
    }
}

TEST(StereoProcessor, NonFiniteInputPoisonsOnlyItsOwnChannel) {
    const std::int32_t n = 3000;
    auto left = test::testSignal(5, n), right = test::testSignal(6, n);
    StereoProcessor clean = processorWithWords(0x13579BDFu, 0x2468ACE0u);
    // Copied before either run, so the NaN at frame 1000 is the only difference between the two.
    StereoProcessor poisoned = clean;
    std::vector<double> cleanL(n), cleanR(n), outL(n), outR(n);
    clean.processDouble(left.data(), right.data(), cleanL.data(), cleanR.data(), n, {kFreq}, kRate);
    left[1000] = NAN;
    poisoned.processDouble(left.data(), right.data(), outL.data(), outR.data(), n, {kFreq}, kRate);
    EXPECT_EQ(std::memcmp(outR.data(), cleanR.data(), n * sizeof(double)), 0);
    // The 1000 frames before the NaN must be untouched: the fault may not reach back within its
    // block.
    EXPECT_EQ(std::memcmp(outL.data(), cleanL.data(), 1000 * sizeof(double)), 0);
    for (std::int32_t i = 1000; i < n; ++i) ASSERT_TRUE(std::isnan(outL[i])) << i;
}

TEST(StereoProcessor, EqualUnreplacedInputGivesEqualChannelsInDouble) {
    const std::int32_t n = 4000;
    test::SignalGenerator g(8);
    std::vector<double> in(n), outL(n), outR(n);
    for (double& x : in) {
        const double u = g.uniform();
        // Moves every sample at least 0.01 away from zero, for example 0.0 to 0.01 and -0.002 to
        // -0.012. A replaced sample would depend on its channel's noise word.
        x = u < 0.0 ? u - 0.01 : u + 0.01;  // never near the silence threshold
    }
    // The words differ on purpose: if the double path let them into unreplaced samples, the
    // channels would no longer match.
    StereoProcessor p = processorWithWords(0x11111111u, 0xEEEEEEEEu);
    p.processDouble(in.data(), in.data(), outL.data(), outR.data(), n, {kFreq}, kRate);
    EXPECT_EQ(std::memcmp(outL.data(), outR.data(), n * sizeof(double)), 0);
}

}  // namespace
}  // namespace mavrel

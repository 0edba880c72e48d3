// The engine's fast block loops against the plain reference, bit for bit, on
// long random scenarios: both compiled forms of every loop (SSE2 with the
// software fma, and FMA3 where the CPU has it) and the dispatching entry
// points, in every buffer arrangement, with precision, Freq and rate changing
// between blocks; and the two output dithers on the inputs where the noise
// term decides the rounding.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/block_loops.h"
#include "engine/block_loops_impl.h"
#include "engine/channel_lanes_impl.h"
#include "engine/channel_block.h"
#include "engine/exact_fma.h"
#include "engine/stereo_processor.h"
#include "reference/plain_engine.h"
#include "reference/scenario.h"
#include "tests/support/retreat_noise.h"

namespace mavrel {
namespace {

using reference::Arrangement;
using reference::BlockPlan;
using reference::PlainMono;
using reference::PlainStereo;
using reference::sameSample;
using reference::ScenarioRandom;

// Chooses how a block reaches the product. sse2 and fma call one compiled loop directly, with the
// entry points' rules repeated in this file; dispatched goes through the public entry point and
// leaves the choice of loop to it. The scenario tests run the same seeds on each path, so a
// mismatch on one path alone points to that loop or to its wrapper.
enum class Path { sse2, fma, dispatched };

// Names the path in failure messages. The switch has no default, so a compiler that warns about
// unhandled enumerators will point here when a path is added; the empty string after it only
// satisfies the return type.
const char* pathName(Path p) {
    switch (p) {
        case Path::sse2: return "sse2";
        case Path::fma: return "fma";
        case Path::dispatched: return "dispatched";
    }
    return "";
}

// The fma loops contain FMA3 instructions, which raise an illegal-instruction fault on a CPU
// without them, so that path joins the list only after the CPU check. The other two run everywhere
// these tests do.
std::vector<Path> pathsHere() {
    std::vector<Path> paths{Path::sse2, Path::dispatched};
    if (cpuHasFma()) paths.push_back(Path::fma);
    return paths;
}

// One stereo block through the chosen loop, with the entry points' rules
// around it (coefficient, nothing for frames < 1, recovery).
template <typename Sample>
void processStereo(Path path, StereoProcessor& p, const Sample* in0, const Sample* in1,
                   Sample* out0, Sample* out1, std::int32_t frames, float freq, double rate) {
    // Known at compile time so that if constexpr can discard the call for the other sample type;
    // with a plain if, both calls would have to compile, and the float pointers would not fit the
    // double loop.
    constexpr bool single = std::is_same_v<Sample, float>;
    if (path == Path::dispatched) {
        if constexpr (single) p.processFloat(in0, in1, out0, out1, frames, {freq}, rate);
        else p.processDouble(in0, in1, out0, out1, frames, {freq}, rate);
        return;
    }
    const double k = blockCoefficient(freq, rate);
    // An empty or negative block leaves before the recovery below, so it changes neither the
    // channels nor the noise words. A non-finite state therefore stays as it is until the next
    // block that has frames.
    if (frames < 1) return;
    // Recovery happens once per block, ahead of the loop, and for each channel separately: a bad
    // left channel does not clear the right one. Without it a NaN left by one block would feed
    // into the next through the filter state.
    resetIfNonFinite(p.left);
    resetIfNonFinite(p.right);
    // The loop's updates have to reach p through s, because the caller compares p's channels and
    // noise words once the block is done.
    const detail::StereoLoopState s{p.left, p.right, p.noiseL, p.noiseR};
    if constexpr (single) {
        if (path == Path::fma) detail::stereoFloatLoopFma(s, in0, in1, out0, out1, frames, k);
        else detail::stereoFloatLoopSse2(s, in0, in1, out0, out1, frames, k);
    } else {
        if (path == Path::fma) detail::stereoDoubleLoopFma(s, in0, in1, out0, out1, frames, k);
        else detail::stereoDoubleLoopSse2(s, in0, in1, out0, out1, frames, k);
    }
}

// Compares the filter memory as well as the output, so an error that has not yet reached a sample
// is caught at the end of the block that made it instead of many blocks later.
bool sameChannel(const ChannelState& a, const reference::PlainChannel& b) {
    if (!sameSample(a.lowpass, b.lowpass)) return false;
    for (int i = 0; i < 4; ++i) {
        if (!sameSample(a.history[i], b.history[i])) return false;
    }
    return true;
}

// Plays one planned block through the reference and then the product, and compares samples first
// and carried state second. Both engines, the random source and the phase belong to the caller and
// live on between calls, so each block starts from whatever the previous one left. The result is
// returned, not asserted here, so that the caller can add the seed and block number.
template <typename Sample>
::testing::AssertionResult stereoBlockMatches(Path path, StereoProcessor& product,
                                              PlainStereo& plain, ScenarioRandom& r,
                                              const BlockPlan& plan, double& phase) {
    const std::int32_t frames = plan.frames;
    // A negative count must not be converted directly, as it would become a huge size. With frames
    // = -3, n is 0 and each buffer holds just its spare sample, while both engines are still
    // handed -3.
    const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    // One spare sample past each channel shows a write beyond the block.
    std::vector<Sample> in0(n + 1), in1(n + 1), expected0(n + 1), expected1(n + 1);
    // Left and right are drawn in turn from one random source and one phase. Changing the order,
    // or drawing anything else in between, changes every later sample and plan of the scenario.
    for (std::size_t i = 0; i < n; ++i) {
        in0[i] = reference::scenarioSample<Sample>(r, plan.kind, phase);
        in1[i] = reference::scenarioSample<Sample>(r, plan.kind, phase);
    }
    // -12345 is exact in both sample types, so comparing it involves no rounding.
    const Sample marker = Sample(-12345.0);
    in0[n] = in1[n] = expected0[n] = expected1[n] = marker;
    // The reference writes to buffers of its own, which leaves in0 and in1 untouched for the
    // copies the product gets below.
    if constexpr (std::is_same_v<Sample, float>) {
        plain.processFloat(in0.data(), in1.data(), expected0.data(), expected1.data(), frames,
                           plan.freq, plan.rate);
    } else {
        plain.processDouble(in0.data(), in1.data(), expected0.data(), expected1.data(), frames,
                            plan.freq, plan.rate);
    }
    // The product's buffers as the arrangement says; outputs start as junk.
    std::vector<Sample> a = in0, b = in1, c(n + 1, Sample(7.0)), d(n + 1, Sample(7.0));
    c[n] = d[n] = marker;
    const Sample *src0 = a.data(), *src1 = b.data();
    Sample *dst0 = c.data(), *dst1 = d.data();
    // In place, each channel overwrites its own input. Crossed, the left output lands on the right
    // input and the right output on the left: writing frame 0 of the left channel destroys in1[0],
    // so a loop must have read both inputs of a frame before it stores either output.
    if (plan.arrangement == Arrangement::inPlace) {
        dst0 = a.data();
        dst1 = b.data();
    } else if (plan.arrangement == Arrangement::crossed) {
        dst0 = b.data();
        dst1 = a.data();
    }
    processStereo<Sample>(path, product, src0, src1, dst0, dst1, frames, plan.freq, plan.rate);
    const std::size_t count = frames > 0 ? n : 0;
    // The bound is inclusive to reach the spare sample. For 3 frames, i = 3 is compared with the
    // marker; for an empty block, i = 0 is already the spare one.
    for (std::size_t i = 0; i <= count; ++i) {
        // With no frames nothing is written: the outputs keep what they held.
        const Sample want0 = i == n ? marker : expected0[i];
        const Sample want1 = i == n ? marker : expected1[i];
        if (!sameSample(dst0[i], want0) || !sameSample(dst1[i], want1)) {
            return ::testing::AssertionFailure()
                   << pathName(path) << " frame " << i << " of " << frames << ": got " << dst0[i]
                   << ", " << dst1[i] << "; want " << want0 << ", " << want1;
        }
    }
    // Reached only when all samples agree, so this message means that the audio was right but the
    // next block would start from a different state.
    if (!sameChannel(product.left, plain.left) || !sameChannel(product.right, plain.right) ||
        product.noiseL != plain.noiseL || product.noiseR != plain.noiseR) {
        return ::testing::AssertionFailure()
               << pathName(path) << ": state differs after " << frames << " frames";
    }
    return ::testing::AssertionSuccess();
}

TEST(Differential, StereoPathsMatchTheReferenceOnLongScenarios) {
    // Everything below is created afresh for each path and seed, and the random source is used
    // only for plans and input samples, so every path hears the same scenario.
    for (Path path : pathsHere()) {
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            ScenarioRandom r(seed * 7919);
            StereoProcessor product;
            // For seed 1 the words are 0xFFFF0001 and 0xFFFF7001. Both have the top bit set, so
            // treating them as signed would show, and they lie 0x7000 apart, inside the 2^30
            // distance that the pair step tests for. The reference must start from the same two
            // words.
            product.noiseL = 0xFFFF0000u + static_cast<std::uint32_t>(seed);
            product.noiseR = 0xFFFF7000u + static_cast<std::uint32_t>(seed);
            PlainStereo plain;
            plain.noiseL = product.noiseL;
            plain.noiseR = product.noiseR;
            // Declared outside the block loop so that the phase carries on from one block to the
            // next.
            double phase = 0.0;
            for (int block = 0; block < 400; ++block) {
                const BlockPlan plan = reference::nextBlock(r, 300);
                // Float and double blocks share one product and one reference, so state written by
                // one loop is picked up by the loop of the other sample type.
                const auto result =
                    plan.single ? stereoBlockMatches<float>(path, product, plain, r, plan, phase)
                                : stereoBlockMatches<double>(path, product, plain, r, plan, phase);
                // Stops at the first mismatch: once the two states differ, later blocks would
                // mostly report the consequences of the same error.
                ASSERT_TRUE(result) << "seed " << seed << ", block " << block << ", freq "
                                    << plan.freq << ", rate " << plan.rate;
            }
        }
    }
}

// The words' pair step: the one-comparison distance test against the rule's
// two, at every distance edge and on random pairs.
TEST(Differential, PairStepWithoutBranchMatchesTheRule) {
    ScenarioRandom r(99);
    // The rule's answer changes at 2^30 and, for the distance taken the other way round, at 2^32 -
    // 2^30. The list has the values at and beside both, the two ends of the range and its middle.
    const std::uint32_t edges[] = {0u,          1u,          0x3FFFFFFFu, 0x40000000u,
                                   0x40000001u, 0x7FFFFFFFu, 0x80000000u, 0xBFFFFFFFu,
                                   0xC0000000u, 0xC0000001u, 0xFFFFFFFFu};
    for (std::uint32_t distance : edges) {
        for (int i = 0; i < 1000; ++i) {
            // Only the wrapped difference should matter, so each distance is tried from many
            // starting words, some of which make the subtraction wrap past zero.
            const std::uint32_t left = static_cast<std::uint32_t>(r.next());
            const std::uint32_t right = left - distance;
            const bool rule = left - right < 1073741824u || right - left < 1073741824u;
            // Adding 2^30 - 1 moves both accepted ranges into one that starts at 0. Distance
            // 0x3FFFFFFF becomes 0x7FFFFFFE and passes, 0x40000000 becomes 0x7FFFFFFF and fails;
            // 0xC0000001 wraps to 0 and passes, 0xC0000000 becomes 0xFFFFFFFF and fails.
            ASSERT_EQ(rule, left - right + 0x3FFFFFFFu < 0x7FFFFFFFu) << distance;
        }
    }
    for (int i = 0; i < 200000; ++i) {
        // Setting the low bit keeps both words odd and so never zero. About half of all random
        // pairs lie within 2^30 of each other, so both outcomes of the distance test are exercised
        // many times.
        std::uint32_t l1 = static_cast<std::uint32_t>(r.next()) | 1u;
        std::uint32_t r1 = static_cast<std::uint32_t>(r.next()) | 1u;
        // Both steps change their arguments in place, so the second needs copies taken before the
        // first one runs.
        std::uint32_t l2 = l1, r2 = r1;
        advanceNoisePair(l1, r1);
        detail::advancePairSelecting(l2, r2);
        ASSERT_EQ(l1, l2);
        ASSERT_EQ(r1, r2);
    }
}

// Doubles next to the midpoints between single-precision neighbours, where
// the noise term decides the rounding; powers of two, whose lower neighbour
// is half as far; zero; the single-precision subnormal range; overflow.
std::vector<double> ditherProbes(ScenarioRandom& r) {
    // Fixed values first. Half the smallest subnormal float is about 7.006e-46, so 7e-46 rounds to
    // zero and 1e-45 rounds up to that subnormal; 3.5e38 is finite as a double but beyond FLT_MAX.
    // The last few are far too small for single precision.
    std::vector<double> ys{0.0,
                           -0.0,
                           FLT_MAX,
                           -FLT_MAX,
                           3.5e38,
                           -3.5e38,
                           1e300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           1e-45,
                           1.4e-45,
                           7e-46,
                           FLT_MIN,
                           FLT_MIN * 0.5,
                           1e-300,
                           4.9e-324,
                           -1e-310,
                           0x1p-999,
                           0x1p-998};
    for (int i = 0; i < 3000; ++i) {
        // The exponent runs from -150 to 149, past both ends of single precision, so f may also
        // come out subnormal, zero or infinite.
        const float f =
            static_cast<float>(r.unit() * std::ldexp(1.0, static_cast<int>(r.below(300)) - 150));
        const float up = std::nextafter(f, FLT_MAX);
        // The sum of two neighbouring floats needs only a bit or two more than a float has, so for
        // finite f the midpoint is exact in double precision.
        const double mid = (static_cast<double>(f) + static_cast<double>(up)) * 0.5;
        // Within a few noise terms of the midpoint: the noise spans about
        // 3.5e-16 of the exponent's power of two.
        const int e = std::ilogb(mid);
        // Doubles near mid are 2^(e - 52) apart, so k * 0.7 moves the probe by up to about 4 units
        // either way. That is roughly 9.3e-16 of the power of two, which reaches past the noise on
        // both sides.
        for (int k = -6; k <= 6; ++k)
            ys.push_back(mid + std::ldexp(static_cast<double>(k) * 0.7, e - 52));
        const float power = std::ldexp(1.0f, static_cast<int>(r.below(250)) - 125);
        // For power = 1 the lower neighbour is 1 - 2^-24 and the midpoint 1 - 2^-25. Doubles just
        // below a power of two are also twice as dense, hence the finer unit of 2^-53 in the
        // offsets that follow.
        const double below = static_cast<double>(power) - std::ldexp(1.0, std::ilogb(power) - 25);
        for (int k = -6; k <= 6; ++k)
            ys.push_back(below + std::ldexp(static_cast<double>(k) * 0.7, std::ilogb(power) - 53));
        // Either side of the distance below which the rounding alone decides
        // (f may have come out zero, which has no exponent), and an ordinary value.
        if (f != 0.0f) {
            // Half the gap between f and the next float. For f = 1 that is 2^-24, and the edge
            // lies 2^-44 short of the midpoint, then up to three double units to either side.
            // Probes go both above and below f.
            const double step = std::ldexp(1.0, std::ilogb(static_cast<double>(f)) - 24);
            for (int k = -3; k <= 3; ++k) {
                const double edge =
                    step * (1.0 - 0x1p-20) +
                    std::ldexp(static_cast<double>(k), std::ilogb(static_cast<double>(f)) - 52);
                ys.push_back(static_cast<double>(f) + edge);
                ys.push_back(static_cast<double>(f) - edge);
            }
        }
        ys.push_back(r.unit() * std::ldexp(1.0, static_cast<int>(r.below(260)) - 130));
    }
    return ys;
}

// 2147483647 and 2147483648 lie either side of the sign bit: a conversion that took the word as
// signed would turn the second negative. Neighbours in this list share a register in the lane
// test, so its order decides which words are paired.
std::vector<std::uint32_t> ditherWords(ScenarioRandom& r) {
    std::vector<std::uint32_t> words{1u, 2147483647u, 2147483648u, 4294967295u, 16386u, 0u};
    for (int i = 0; i < 6; ++i) words.push_back(static_cast<std::uint32_t>(r.next()));
    return words;
}

// The Audio Unit renders with flush-to-zero and denormals-are-zero set: the
// scenarios run both with and without them.
class FloatingPointModes {
public:
    explicit FloatingPointModes(bool flushing) : saved_(_mm_getcsr()) {
        // In MXCSR 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero. Adding them to the
        // saved value keeps the rounding mode and exception masks. The register governs SSE
        // arithmetic only; x87 instructions ignore it.
        if (flushing) _mm_setcsr(saved_ | 0x8040u);
    }
    // Restoring in the destructor matters because a failing ASSERT returns from the middle of a
    // test; without it the flushing modes would leak into the tests that follow on this thread.
    ~FloatingPointModes() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

TEST(Differential, DitherLanesMatchTheReferenceWhereTheNoiseDecides) {
    ScenarioRandom r(5);
    const std::vector<double> ys = ditherProbes(r);
    const std::vector<std::uint32_t> words = ditherWords(r);
    int moved = 0, quick = 0;
    // Steps by one, not two, so each probe except the first and last is tried in both lanes and
    // beside two different neighbours. A lane that leaks into the other would show up here.
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        for (std::size_t w = 0; w + 1 < words.size(); ++w) {
            // _mm_set_pd takes the high lane first, so ys[i] sits in lane 0 and goes with
            // words[w]. Swapping the arguments would pair each value with the wrong word.
            const __m128d y = _mm_set_pd(ys[i + 1], ys[i]);
            const __m128d lanesWords = detail::wordsAsDoubles(words[w], words[w + 1]);
            // Two doubles give two floats, so only the lower two of the four stored lanes carry
            // results.
            float full[4], fast[4];
            _mm_storeu_ps(full, detail::ditherLanes(y, lanesWords));
            _mm_storeu_ps(fast, detail::ditherLanesQuickly(y, {words[w], words[w + 1]}));
            const float want0 = reference::plainDither(ys[i], words[w]);
            const float want1 = reference::plainDither(ys[i + 1], words[w + 1]);
            ASSERT_TRUE(sameSample(full[0], want0)) << ys[i] << " word " << words[w];
            ASSERT_TRUE(sameSample(full[1], want1)) << ys[i + 1] << " word " << words[w + 1];
            ASSERT_TRUE(sameSample(fast[0], want0)) << ys[i] << " word " << words[w];
            ASSERT_TRUE(sameSample(fast[1], want1)) << ys[i + 1] << " word " << words[w + 1];
            if (want0 != static_cast<float>(ys[i])) ++moved;
            if (detail::unmovedByDither(ys[i], static_cast<float>(ys[i]))) ++quick;
        }
    }
    // The probes reach the inputs whose rounding the noise changes, and the
    // quick path takes part.
    EXPECT_GT(moved, 1000);
    EXPECT_GT(quick, 1000);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(Differential, ExtendedDitherMatchesTheReferenceWhereTheNoiseDecides) {
    ScenarioRandom r(6);
    const std::vector<double> ys = ditherProbes(r);
    const std::vector<std::uint32_t> words = ditherWords(r);
    int moved = 0, unmoved = 0;
    for (bool flushing : {false, true}) {
        // Constructed inside the loop, so its destructor puts the old modes back before the next
        // round saves them. Product and reference both run under the modes being tested.
        const FloatingPointModes modes(flushing);
        for (double y : ys) {
            for (std::uint32_t w : words) {
                const float want = reference::plainDitherExtended(y, w);
                ASSERT_TRUE(sameSample(ditherToFloatExtended(y, w), want)) << y << " word " << w;
                // The rounding alone stands wherever the loop keeps it.
                int movable = 0;
                float single[4];
                _mm_storeu_ps(single, detail::roundedLanes(_mm_set1_pd(y), movable));
                // Bit 0 speaks for lane 0. A clear bit promises that no word can change the
                // rounding, so it is checked against every word. A set bit where the dither
                // changes nothing is allowed and costs only extra work; a wrongly clear one would
                // leave a sample undithered.
                if ((movable & 1) == 0) {
                    ASSERT_TRUE(sameSample(single[0], want))
                        << y << " word " << w << (flushing ? " flushing" : "");
                    ++unmoved;
                }
                if (want != static_cast<float>(y)) ++moved;
            }
        }
    }
    EXPECT_GT(moved, 1000);
    EXPECT_GT(unmoved, 1000);
}

// The loop's x87 rewrites: every marked lane of every frame, and nothing
// else, gets the extended dither of its own y and word at its own position.
TEST(Differential, PendingDitherRewritesExactlyTheMarkedSamples) {
    ScenarioRandom r(8);
    const std::vector<double> ys = ditherProbes(r);
    for (bool flushing : {false, true}) {
        const FloatingPointModes modes(flushing);
        for (std::size_t stride : {1u, 2u, 3u}) {
            for (std::uint32_t first : {0u, 32u, 4064u}) {
                // Covers the frames before the batch as well as the batch itself, plus a spare
                // sample, so that a rewrite at the wrong frame or past the end lands where the
                // comparison sees it.
                const std::size_t size = (first + detail::PendingDither::kFrames) * stride + 1;
                std::vector<float> out0(size, 5.0f), out1(size, 5.0f);
                float* const destination[2] = {out0.data(), out1.data()};
                detail::PendingDither pending;
                // Values and words are stored by slot, then lane, at 2 * slot + lane. These 64
                // entries and the 64 bits of marked hold 32 slots, so a larger kFrames would need
                // both enlarged.
                std::vector<double> y(64);
                std::vector<std::uint32_t> words(64);
                std::uint64_t marked = 0;
                for (std::uint32_t slot = 0; slot < detail::PendingDither::kFrames; ++slot) {
                    for (int lane = 0; lane < 2; ++lane) {
                        y[2 * slot + lane] = ys[r.below(static_cast<std::uint32_t>(ys.size()))];
                        words[2 * slot + lane] = static_cast<std::uint32_t>(r.next()) | 1u;
                    }
                    const int movable = static_cast<int>(r.below(4));
                    // Two bits per slot, lane 0 in the lower: movable = 2 in slot 5 sets bit 11,
                    // which is found again below as 2 * 5 + 1.
                    marked |= static_cast<std::uint64_t>(movable) << (2 * slot);
                    pending.keep(slot, _mm_loadu_pd(&y[2 * slot]),
                                 detail::wordLanes(words[2 * slot], words[2 * slot + 1]), movable);
                }
                pending.settle(first, destination, stride);
                for (std::size_t at = 0; at < size; ++at) {
                    for (int lane = 0; lane < 2; ++lane) {
                        // Wraps to a huge number for samples before the batch. The tests in ours
                        // run left to right and reject those before the shift, so the shift count
                        // stays below 64.
                        const std::size_t slot = at / stride - first;
                        const bool ours = at % stride == 0 && at / stride >= first &&
                                          slot < detail::PendingDither::kFrames &&
                                          ((marked >> (2 * slot + lane)) & 1) != 0;
                        const float want = ours ? reference::plainDitherExtended(
                                                      y[2 * slot + lane], words[2 * slot + lane])
                                                : 5.0f;
                        ASSERT_TRUE(sameSample(destination[lane][at], want))
                            << "stride " << stride << " first " << first << " at " << at << " lane "
                            << lane;
                    }
                }
            }
        }
    }
}
#endif

// One Audio Unit channel through the chosen loop, with processChannelBlock's
// rules around it.
void processChannel(Path path, ChannelState& state, std::uint32_t& noise, const float* source,
                    float* destination, std::uint32_t frames, std::size_t stride, float freq,
                    double rate) {
    if (path == Path::dispatched) {
        processChannelBlock(state, noise, source, destination, frames, stride, {freq}, rate);
        return;
    }
    const double k = blockCoefficient(freq, rate);
    // As in the stereo wrapper, a block without frames returns before recovery and leaves the
    // state and the noise word as they were.
    if (frames == 0) return;
    resetIfNonFinite(state);
    const ChannelRun channel{state, noise, source, destination};
    (path == Path::fma ? detail::channelExtendedLoopFma : detail::channelExtendedLoopSse2)(
        channel, frames, stride, k);
}

// Two channels through the chosen pair loop, with processChannelPair's rules.
void processPair(Path path, ChannelRun first, ChannelRun second, std::uint32_t frames,
                 std::size_t stride, float freq, double rate) {
    if (path == Path::dispatched) {
        processChannelPair(first, second, frames, stride, {freq}, rate);
        return;
    }
    // One coefficient serves both channels, as a pair shares Freq and rate; the filter state,
    // noise word and buffers stay separate.
    const double k = blockCoefficient(freq, rate);
    if (frames == 0) return;
    resetIfNonFinite(first.state);
    resetIfNonFinite(second.state);
    (path == Path::fma ? detail::channelPairLoopFma : detail::channelPairLoopSse2)(
        first, second, frames, stride, k);
}

TEST(Differential, ChannelPathsMatchTheReferenceOnLongScenarios) {
    for (bool flushing : {false, true}) {
        const FloatingPointModes modes(flushing);
        for (Path path : pathsHere()) {
            // Restarted for each mode and path. The plan, the stride and the samples are drawn in
            // the same order whatever the path, so all of them get the same blocks.
            ScenarioRandom r(31337);
            ChannelState state;
            std::uint32_t noise = 0xFFFF1234u;
            PlainMono plain;
            plain.noise = noise;
            double phase = 0.0;
            for (int block = 0; block < 600; ++block) {
                const BlockPlan plan = reference::nextBlock(r, 300);
                const std::uint32_t frames =
                    plan.frames > 0 ? static_cast<std::uint32_t>(plan.frames) : 0;
                const std::size_t stride = 1 + r.below(3);
                // Samples between strides, and the spare one at the end, hold 5 so that a write
                // outside the channel is noticed.
                std::vector<float> source(frames * stride + 1, 5.0f);
                for (std::uint32_t j = 0; j < frames; ++j) {
                    source[j * stride] = reference::scenarioSample<float>(r, plan.kind, phase);
                }
                std::vector<float> expected = source;
                plain.process(source.data(), expected.data(), frames,
                              static_cast<std::uint32_t>(stride), plan.freq, plan.rate);
                std::vector<float> separate(source.size(), 5.0f);
                // A copy, because the in-place run overwrites its input while source must survive
                // to tell what the gaps should still contain.
                std::vector<float> inPlace = source;
                const bool same = plan.arrangement == Arrangement::inPlace;
                float* destination = same ? inPlace.data() : separate.data();
                processChannel(path, state, noise, same ? inPlace.data() : source.data(),
                               destination, frames, stride, plan.freq, plan.rate);
                for (std::size_t j = 0; j < source.size(); ++j) {
                    // With stride 3 and 2 frames there are 7 samples, and the channel owns 0 and
                    // 3. Sample 6 falls on the stride but is frame 2, past the block, so it must
                    // be unchanged.
                    const bool ours = j % stride == 0 && j / stride < frames;
                    const float want = ours ? expected[j] : (same ? source[j] : 5.0f);
                    ASSERT_TRUE(sameSample(destination[j], want))
                        << pathName(path) << " block " << block << " sample " << j << ": got "
                        << destination[j] << ", want " << want;
                }
                ASSERT_TRUE(sameChannel(state, plain.channel))
                    << pathName(path) << " block " << block;
                ASSERT_EQ(noise, plain.noise) << pathName(path) << " block " << block;
            }
        }
    }
}

// Two channels in the lanes, as the Audio Unit renders a stereo pair: in one
// interleaved buffer (the channels at offsets 0 and 1 of each frame, the
// frame `stride` samples long) or in two buffers, in place or not, each
// against its own plain channel.
TEST(Differential, ChannelPairPathsMatchTheReferenceOnLongScenarios) {
    for (bool flushing : {false, true}) {
        const FloatingPointModes modes(flushing);
        for (Path path : pathsHere()) {
            ScenarioRandom r(4242);
            ChannelState state[2];
            std::uint32_t noise[2] = {0xFFFF1234u, 0xFFFF9876u};
            PlainMono plain[2];
            plain[0].noise = noise[0];
            plain[1].noise = noise[1];
            double phase = 0.0;
            for (int block = 0; block < 600; ++block) {
                const BlockPlan plan = reference::nextBlock(r, 300);
                const std::uint32_t frames =
                    plan.frames > 0 ? static_cast<std::uint32_t>(plan.frames) : 0;
                const bool interleaved = r.below(2) != 0;
                // Interleaved frames need at least two samples to hold both channels; the third,
                // when there is one, belongs to neither. Separate buffers can do with a stride of
                // 1.
                const std::size_t stride = interleaved ? 2 + r.below(2) : 1 + r.below(2);
                const std::size_t size = frames * stride + 2;
                // Channel c's samples at offset[c] of buffer[c]: one buffer, or two.
                std::vector<float> source[2] = {std::vector<float>(size, 5.0f),
                                                std::vector<float>(size, 5.0f)};
                const std::size_t offset[2] = {0, interleaved ? 1u : 0u};
                const int buffer[2] = {0, interleaved ? 0 : 1};
                for (std::uint32_t j = 0; j < frames; ++j) {
                    for (int c = 0; c < 2; ++c) {
                        source[buffer[c]][j * stride + offset[c]] =
                            reference::scenarioSample<float>(r, plan.kind, phase);
                    }
                }
                std::vector<float> expected[2] = {source[0], source[1]};
                // When interleaved, both plain channels write into expected[0], at different
                // offsets. They read from source, which is not written, so running one after the
                // other gives the same result as running them together.
                for (int c = 0; c < 2; ++c) {
                    plain[c].process(source[buffer[c]].data() + offset[c],
                                     expected[buffer[c]].data() + offset[c], frames,
                                     static_cast<std::uint32_t>(stride), plan.freq, plan.rate);
                }
                const bool same = plan.arrangement == Arrangement::inPlace;
                std::vector<float> output[2] = {same ? source[0] : std::vector<float>(size, 5.0f),
                                                same ? source[1] : std::vector<float>(size, 5.0f)};
                // In place, the inputs point into output itself, so the loop reads the very
                // samples it replaces. Otherwise they point into source and output starts as 5s.
                const float* from[2] = {(same ? output : source)[buffer[0]].data() + offset[0],
                                        (same ? output : source)[buffer[1]].data() + offset[1]};
                processPair(path,
                            {state[0], noise[0], from[0], output[buffer[0]].data() + offset[0]},
                            {state[1], noise[1], from[1], output[buffer[1]].data() + offset[1]},
                            frames, stride, plan.freq, plan.rate);
                // An interleaved pair uses buffer 0 alone; buffer 1 then takes no part in the run.
                for (int b = 0; b < (interleaved ? 1 : 2); ++b) {
                    for (std::size_t at = 0; at < size; ++at) {
                        // Interleaved with stride 3 and 2 frames, samples 0, 1, 3 and 4 are
                        // written, while 2, 5 and the two spare ones must be unchanged. With
                        // separate buffers both channels sit at offset 0, so one test serves
                        // either buffer.
                        const bool ours =
                            at / stride < frames &&
                            (at % stride == offset[0] || (interleaved && at % stride == offset[1]));
                        const float want = ours ? expected[b][at] : (same ? source[b][at] : 5.0f);
                        ASSERT_TRUE(sameSample(output[b][at], want))
                            << pathName(path) << " block " << block << " buffer " << b << " sample "
                            << at << ": got " << output[b][at] << ", want " << want;
                    }
                }
                for (int c = 0; c < 2; ++c) {
                    ASSERT_TRUE(sameChannel(state[c], plain[c].channel))
                        << pathName(path) << " block " << block;
                    ASSERT_EQ(noise[c], plain[c].noise) << pathName(path) << " block " << block;
                }
            }
        }
    }
}

// The words w whose near-silence replacement w * 1.18e-17 the extended
// dither with the next word rounds otherwise than the rounding alone (all of
// them, from a search of every word). With Freq 0 and zero state the lowpass
// stays 0, so a silent input sample read with such a word comes out as that
// dither of it: each places a sample the loop must rewrite at a chosen frame.
constexpr std::uint32_t kWordsTheDitherMoves[] = {0x1669352bu, 0x395bdc01u, 0x596f31e5u,
                                                  0x72b7b802u, 0x8c003e1fu, 0xb23d7b75u,
                                                  0xb2731e3cu, 0xe498e4e8u, 0xe56f7004u};

using test::retreatNoise;

TEST(Differential, ChannelLoopsRewriteEverySampleTheDitherMoves) {
    // Checks the table before relying on it: each word's dither must differ from plain rounding,
    // and stepping back once must undo one advance. If either failed, the runs below could pass
    // without testing a rewrite.
    for (std::uint32_t w : kWordsTheDitherMoves) {
        const double y = static_cast<double>(w) * 1.18e-17;
        ASSERT_NE(reference::plainDitherExtended(y, advanceNoise(w)), static_cast<float>(y)) << w;
        ASSERT_EQ(advanceNoise(retreatNoise(w, 1)), w);
    }
    // Each pair gives the frame for channel 0, then for channel 1. They include the first and last
    // of the 100 frames and both sides of a multiple of 32, with the channels on different frames
    // so that a mix-up of lanes shows.
    const std::uint32_t frameCases[][2] = {{0, 1}, {31, 32}, {32, 31}, {63, 70}, {99, 0}, {5, 99}};
    for (bool flushing : {false, true}) {
        const FloatingPointModes modes(flushing);
        for (Path path : pathsHere()) {
            // Counts on through the cases and strides of one path. Six cases, two strides and two
            // words each make 24 picks, so all nine words are used at least twice.
            int i = 0;
            for (const auto& at : frameCases) {
                for (std::size_t stride : {1u, 2u}) {
                    const std::uint32_t frames = 100;
                    const std::uint32_t w0 = kWordsTheDitherMoves[i++ % 9];
                    const std::uint32_t w1 = kWordsTheDitherMoves[i++ % 9];
                    // Steps the generator back as many times as there are frames before the chosen
                    // one. For {31, 32}, channel 0 starts 31 steps before w0 and so reads w0 at
                    // frame 31, while channel 1 reads w1 a frame later.
                    std::uint32_t noise[2] = {retreatNoise(w0, at[0]), retreatNoise(w1, at[1])};
                    PlainMono plain[2];
                    std::vector<float> silence(frames * stride, 0.0f), expected[2], out[3];
                    for (int c = 0; c < 2; ++c) {
                        plain[c].noise = noise[c];
                        expected[c].assign(silence.size(), 5.0f);
                        plain[c].process(silence.data(), expected[c].data(), frames,
                                         static_cast<std::uint32_t>(stride), 0.0f, 44100.0);
                        out[c].assign(silence.size(), 5.0f);
                    }
                    // Confirms on the reference that the chosen frame really is one where the
                    // dither changes the result; a wrong starting word would otherwise go
                    // unnoticed.
                    ASSERT_NE(expected[0][at[0] * stride],
                              static_cast<float>(static_cast<double>(w0) * 1.18e-17));
                    ChannelState state[3];
                    // Copied before the pair run advances noise[0]. The single-channel run repeats
                    // channel 0 with its own state and output, which is why out[2] is compared
                    // with expected[0] below.
                    std::uint32_t alone = noise[0];
                    out[2].assign(silence.size(), 5.0f);
                    processChannel(path, state[2], alone, silence.data(), out[2].data(), frames,
                                   stride, 0.0f, 44100.0);
                    // Both channels read the one silent buffer, which is never written, so they
                    // differ only in their noise words.
                    processPair(path, {state[0], noise[0], silence.data(), out[0].data()},
                                {state[1], noise[1], silence.data(), out[1].data()}, frames, stride,
                                0.0f, 44100.0);
                    for (std::size_t j = 0; j < silence.size(); ++j) {
                        ASSERT_TRUE(sameSample(out[0][j], expected[0][j]))
                            << pathName(path) << " pair lane 0 sample " << j;
                        ASSERT_TRUE(sameSample(out[1][j], expected[1][j]))
                            << pathName(path) << " pair lane 1 sample " << j;
                        ASSERT_TRUE(sameSample(out[2][j], expected[0][j]))
                            << pathName(path) << " alone sample " << j;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace mavrel

// Audio through the processor, bit for bit against the engine run directly
// with the same noise words, in both sample sizes: plain blocks of random
// sizes, blocks cut by "Freq" points, in-place buffers, and the blocks hosts
// send to flush parameters (no frames, no buffers).

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"
#include "tests/support/sample_rate_cases.h"
#include "tests/support/signals.h"

namespace conformance3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kMaxFrames = 4096;

template <typename Sample>
constexpr int32 sampleSizeOf() {
    return sizeof(Sample) == 4 ? kSample32 : kSample64;
}

template <typename Sample>
void referenceBlock(mavrel::StereoProcessor& engine, const Sample* in0, const Sample* in1, Sample* out0, Sample* out1,
                    int32 frames, float freq, double rate) {
    if constexpr (sizeof(Sample) == 4) {
        engine.processFloat(in0, in1, out0, out1, frames, {freq}, rate);
    } else {
        engine.processDouble(in0, in1, out0, out1, frames, {freq}, rate);
    }
}

// One "Freq" point of a block.
struct Point {
    int32 offset;
    double value;
};

template <typename Sample>
class Blocks {
public:
    Blocks(unsigned seed, double rate) : pair_(makeSeededPair(seed, rate, sampleSizeOf<Sample>())), rate_(rate) {}

    bool ready() const { return pair_.effect != nullptr; }

    // One block of the signal through both; the points go to the plug-in
    // as its queue and to the engine as the cuts they stand for.
    void run(int32 frames, const std::vector<Point>& points, bool inPlace, std::uint64_t seed) {
        const std::vector<double> l = mavrel::test::testSignal(seed, static_cast<std::size_t>(frames));
        const std::vector<double> r = mavrel::test::testSignal(seed + 1, static_cast<std::size_t>(frames));
        std::vector<Sample> in0(l.begin(), l.end()), in1(r.begin(), r.end());
        std::vector<Sample> out0(frames, Sample(-9)), out1(frames, Sample(-9));
        std::vector<Sample> ref0(frames), ref1(frames);

        ParameterChanges changes;
        for (const Point& p : points) changes.add(0, p.offset, p.value);

        // The engine, cut where the points say.
        int32 done = 0;
        for (const Point& p : points) {
            const int32 end = p.offset < done ? done : p.offset > frames ? frames : p.offset;
            referenceBlock(pair_.reference, in0.data() + done, in1.data() + done, ref0.data() + done,
                           ref1.data() + done, end - done, freq_, rate_);
            done = end;
            freq_ = static_cast<float>(p.value);
        }
        referenceBlock(pair_.reference, in0.data() + done, in1.data() + done, ref0.data() + done, ref1.data() + done,
                       frames - done, freq_, rate_);

        Sample* in[2] = {in0.data(), in1.data()};
        Sample* out[2] = {out0.data(), out1.data()};
        if (inPlace) {
            out[0] = in[0];
            out[1] = in[1];
        }
        ASSERT_EQ(pair_.effect->process(in, out, frames, &changes), kResultOk);
        ASSERT_EQ(std::memcmp(out[0], ref0.data(), sizeof(Sample) * frames), 0) << "left, " << frames << " frames";
        ASSERT_EQ(std::memcmp(out[1], ref1.data(), sizeof(Sample) * frames), 0) << "right, " << frames << " frames";
    }

    SeededPair& pair() { return pair_; }
    float freq() const { return freq_; }

private:
    SeededPair pair_;
    double rate_;
    float freq_ = 0.5f;
};

template <typename Sample>
class Processing : public testing::Test {};
using SampleTypes = testing::Types<float, double>;
TYPED_TEST_SUITE(Processing, SampleTypes);

TYPED_TEST(Processing, MatchesTheEngineBlockAfterBlock) {
    for (double rate : {44100.0, 48000.0, 96000.0, 22050.0, 11025.0}) {
        Blocks<TypeParam> blocks(1234u + static_cast<unsigned>(rate), rate);
        ASSERT_TRUE(blocks.ready());
        mavrel::test::SignalGenerator sizes(static_cast<std::uint64_t>(rate));
        for (int i = 0; i < 24; ++i) {
            const int32 frames = 1 + static_cast<int32>(sizes.next() % kMaxFrames);
            blocks.run(frames, {}, i % 3 == 1, 100 + i);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// After refused rates the processor runs at the last good one, at "Freq" 0
// too, where a subnormal rate would make every sample NaN.
TYPED_TEST(Processing, RefusedRatesKeepTheLastGoodOne) {
    Blocks<TypeParam> blocks(91u, 48000.0);
    ASSERT_TRUE(blocks.ready());
    for (const mavrel::test::SampleRateCase& c : mavrel::test::kSampleRateCases) {
        if (c.accepted) continue;
        ProcessSetup setup{kRealtime, sampleSizeOf<TypeParam>(), kMaxFrames, c.rate};
        EXPECT_EQ(blocks.pair().effect->processor()->setupProcessing(setup), kInvalidArgument) << c.rate;
    }
    blocks.run(512, {{0, 0.0}}, false, 5);
    blocks.run(512, {{100, 0.7}}, true, 6);
}

// The controller's values go to the saved state only: the audio keeps
// following the host's points, sample by sample.
TYPED_TEST(Processing, ControllerValuesLeaveTheAutomationAsItIs) {
    Blocks<TypeParam> blocks(93u, 44100.0);
    ASSERT_TRUE(blocks.ready());
    IEditController* controller = blocks.pair().effect->controller();
    ASSERT_EQ(controller->setParamNormalized(0, 0.9), kResultOk);
    blocks.run(512, {}, false, 7);  // still the default 0.5
    ASSERT_EQ(controller->setParamNormalized(0, 0.05), kResultOk);
    blocks.run(512, {{100, 0.2}, {300, 0.7}}, false, 8);  // 0.5, then 0.2 from 100, 0.7 from 300
    ASSERT_EQ(controller->setParamNormalized(0, 0.4), kResultOk);
    blocks.run(256, {}, true, 9);  // 0.7 held
}

TYPED_TEST(Processing, FreqPointsCutTheBlock) {
    Blocks<TypeParam> blocks(77u, 48000.0);
    ASSERT_TRUE(blocks.ready());
    struct Case {
        int32 frames;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {512, {{0, 0.1}}},                                  // at the first frame: the whole block
        {512, {{100, 0.9}}},                                // one cut
        {512, {{1, 0.2}, {2, 0.3}, {3, 0.4}, {511, 1.0}}},  // single frames and the last frame
        {512, {{200, 0.6}, {200, 0.05}}},                   // two at one offset: the last counts
        {512, {{300, 0.8}, {100, 0.3}}},                    // out of order: the second from frame 300
        {512, {{-5, 0.45}, {50, 0.55}}},                    // before the block: from frame 0
        {256, {{256, 0.95}}},                               // at the end: for the next block
        {256, {{1000, 0.15}}},                              // past the end: for the next block
        {1, {{0, 0.33}}},
        {4096, {{0, 0.0}, {1024, 0.25}, {2048, 0.5}, {3072, 0.75}, {4095, 1.0}}},
    };
    std::uint64_t seed = 500;
    for (const Case& c : cases) {
        blocks.run(c.frames, c.points, false, seed++);
        if (testing::Test::HasFatalFailure()) return;
        // The last point is the component's value now, and its state.
        EXPECT_EQ(stateOf(blocks.pair().effect->component()), bytesOf(blocks.freq()));
    }
}

TYPED_TEST(Processing, InPlaceBuffersWithPoints) {
    Blocks<TypeParam> blocks(91u, 44100.0);
    ASSERT_TRUE(blocks.ready());
    blocks.run(1000, {{10, 0.2}, {500, 0.8}}, true, 7);
    blocks.run(1000, {}, true, 8);
}

TYPED_TEST(Processing, FlushBlocksApplyPointsAndTouchNoAudio) {
    Blocks<TypeParam> blocks(5u, 44100.0);
    ASSERT_TRUE(blocks.ready());
    IAudioProcessor* processor = blocks.pair().effect->processor();

    // No frames, no buses.
    ParameterChanges changes;
    changes.add(0, 0, 0.3);
    changes.add(0, 17, 0.6);
    ProcessData data;
    data.symbolicSampleSize = sampleSizeOf<TypeParam>();
    data.numSamples = 0;
    data.inputParameterChanges = &changes;
    EXPECT_EQ(processor->process(data), kResultOk);
    EXPECT_EQ(stateOf(blocks.pair().effect->component()), bytesOf(0.6f));

    // Frames but no buffers: refused, the points still applied.
    changes.clear();
    changes.add(0, 3, 0.4);
    data.numSamples = 64;
    EXPECT_EQ(processor->process(data), kInvalidArgument);
    EXPECT_EQ(stateOf(blocks.pair().effect->component()), bytesOf(0.4f));

    // Buses whose channel lists or channels are missing, or mono.
    TypeParam samples[4] = {1, 2, 3, 4};
    TypeParam* one[2] = {samples, nullptr};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    if constexpr (sizeof(TypeParam) == 4) bus.channelBuffers32 = one;
    else bus.channelBuffers64 = one;
    data.inputParameterChanges = nullptr;
    data.numSamples = 2;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &bus;
    data.outputs = &bus;
    EXPECT_EQ(processor->process(data), kInvalidArgument);
    bus.numChannels = 1;
    one[1] = samples + 2;
    EXPECT_EQ(processor->process(data), kInvalidArgument);
    bus.numChannels = 2;
    data.numOutputs = 0;
    EXPECT_EQ(processor->process(data), kInvalidArgument);
    data.numOutputs = 1;
    data.numSamples = -3;
    EXPECT_EQ(processor->process(data), kResultOk);
    data.symbolicSampleSize = 7;
    data.numSamples = 2;
    EXPECT_EQ(processor->process(data), kInvalidArgument);
    const TypeParam untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(samples, untouched, sizeof samples), 0);

    // And the processing memory is where it was: the next block matches an
    // engine that saw none of these calls.
    blocks.run(300, {{0, 0.4}}, false, 3);
}

TEST(Processing, SwitchingSampleSizeKeepsTheNoiseRunning) {
    SeededPair pair = makeSeededPair(4242u, 44100.0, kSample32);
    ASSERT_TRUE(pair.effect);
    ASSERT_EQ(pair.effect->processor()->canProcessSampleSize(kSample64), kResultTrue);
    for (int i = 0; i < 6; ++i) {
        const int32 frames = 333;
        const std::vector<double> l = mavrel::test::testSignal(900 + i, frames);
        std::vector<double> silence(frames, 0.0);
        if (i % 2 == 0) {
            std::vector<float> in0(l.begin(), l.end()), in1(silence.begin(), silence.end()), o0(frames), o1(frames),
                r0(frames), r1(frames);
            float* in[2] = {in0.data(), in1.data()};
            float* out[2] = {o0.data(), o1.data()};
            ASSERT_EQ(pair.effect->process(in, out, frames), kResultOk);
            pair.reference.processFloat(in0.data(), in1.data(), r0.data(), r1.data(), frames, {0.5f}, 44100.0);
            ASSERT_EQ(std::memcmp(o0.data(), r0.data(), sizeof(float) * frames), 0);
            ASSERT_EQ(std::memcmp(o1.data(), r1.data(), sizeof(float) * frames), 0);
        } else {
            std::vector<double> in0 = l, in1 = silence, o0(frames), o1(frames), r0(frames), r1(frames);
            double* in[2] = {in0.data(), in1.data()};
            double* out[2] = {o0.data(), o1.data()};
            ASSERT_EQ(pair.effect->process(in, out, frames), kResultOk);
            pair.reference.processDouble(in0.data(), in1.data(), r0.data(), r1.data(), frames, {0.5f}, 44100.0);
            ASSERT_EQ(std::memcmp(o0.data(), r0.data(), sizeof(double) * frames), 0);
            ASSERT_EQ(std::memcmp(o1.data(), r1.data(), sizeof(double) * frames), 0);
        }
    }
}

TEST(Processing, InstancesDrawTheirOwnNoiseWords) {
    // Two instances made one after the other hold the next rand draws: their
    // outputs on silence differ.
    SeededPair a = makeSeededPair(11u, 44100.0, kSample64);
    ASSERT_TRUE(a.effect);
    std::string error;
    auto b = Vst3Effect::create(factory(), error);
    ASSERT_TRUE(b) << error;
    ASSERT_TRUE(b->start(44100.0, 64, kSample64, error)) << error;
    std::vector<double> zeros(64, 0.0), oa0(64), oa1(64), ob0(64), ob1(64);
    double* in[2] = {zeros.data(), zeros.data()};
    double* outA[2] = {oa0.data(), oa1.data()};
    double* outB[2] = {ob0.data(), ob1.data()};
    ASSERT_EQ(a.effect->process(in, outA, 64), kResultOk);
    ASSERT_EQ(b->process(in, outB, 64), kResultOk);
    EXPECT_NE(std::memcmp(oa0.data(), ob0.data(), sizeof(double) * 64), 0);
}

}  // namespace
}  // namespace conformance3

// Rendering through the file, bit for bit against the engine with the same
// noise words: both precisions, parameter events at odd offsets, in place,
// reset, and the blocks hosts send without audio.

#include <cmath>
#include <vector>

#include "support.h"

namespace clap_conformance {
namespace {

// One value change at a frame offset. A list must be sorted by time and stay within the block,
// because expectExactRender takes the difference of neighbouring times as a segment length.
struct Change {
    std::uint32_t time;
    // Carried as a double into the event, but narrowed to float for the engine.
    double value;
};

// Picks the engine's entry point from the sample size at compile time. The discarded branch is
// never instantiated, so float pointers need not convert to double ones or the reverse.
template <typename Sample>
void engineBlock(mavrel::StereoProcessor& engine, const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                 std::int32_t frames, float freq, double rate) {
    if constexpr (sizeof(Sample) == sizeof(double)) {
        engine.processDouble(inL, inR, outL, outR, frames, {freq}, rate);
    } else {
        engine.processFloat(inL, inR, outL, outR, frames, {freq}, rate);
    }
}

// Renders `blocks` blocks of `frames` frames with the given changes in every
// block, through the plug-in (in place when asked) and the engine cut at the
// same frames.
template <typename Sample>
void expectExactRender(unsigned seed, double rate, std::uint32_t frames, int blocks, const std::vector<Change>& changes,
                       bool inPlace) {
    // The reference engine is made even when the plug-in could not be, so the instance is tested
    // first.
    SeededPair pair = makeSeededPair(seed);
    ASSERT_NE(pair.instance, nullptr);
    ASSERT_TRUE(pair.instance->activate(rate, 1, frames));
    ASSERT_TRUE(pair.instance->startProcessing());
    // Kept outside the block loop because the last change of one block still governs the start of
    // the next. It begins at 0.5, so the plug-in has to start from that value too.
    float freq = 0.5f;
    for (int b = 0; b < blocks; ++b) {
        std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames);
        // Gives each block its own signal: seed 11, block 2 uses 11002.
        fillSignal(seed * 1000u + static_cast<unsigned>(b), inL, inR);
        std::vector<Sample> refL(frames), refR(frames);

        ClapEventList events;
        for (const Change& c : changes) events.addParamValue(c.time, 0, c.value);
        std::uint32_t position = 0;
        // Runs one segment more than there are changes, the last one reaching the end of the
        // block. Changes at 1, 77, 77, 300 and 511 in 512 frames give segments of 1, 76, 0, 223,
        // 211 and 1 frames.
        for (std::size_t i = 0; i <= changes.size(); ++i) {
            const std::uint32_t end = i < changes.size() ? changes[i].time : frames;
            engineBlock(pair.reference, inL.data() + position, inR.data() + position, refL.data() + position,
                        refR.data() + position, static_cast<std::int32_t>(end - position), freq, rate);
            position = end;
            // Set only after the segment before it is rendered, so a change acts from its own
            // frame on. Of two changes at one frame the later wins, since the earlier covers zero
            // frames.
            if (i < changes.size()) freq = static_cast<float>(changes[i].value);
        }

        std::int32_t status;
        // The reference is already rendered from the untouched input, so overwriting the copies in
        // place cannot disturb it.
        if (inPlace) {
            outL = inL;
            outR = inR;
            Sample* io[2] = {outL.data(), outR.data()};
            status = pair.instance->process(io, io, frames, &events);
        } else {
            Sample* in[2] = {inL.data(), inR.data()};
            Sample* out[2] = {outL.data(), outR.data()};
            status = pair.instance->process(in, out, frames, &events);
        }
        ASSERT_EQ(status, clap_abi::kProcessContinue);
        ASSERT_TRUE(sameBits(outL, refL)) << "left, block " << b;
        ASSERT_TRUE(sameBits(outR, refR)) << "right, block " << b;
    }
    // The value is held in single precision: after a change to 0.02 it reads back as 0.02f
    // widened, not as the double 0.02.
    EXPECT_EQ(pair.instance->paramValue(), static_cast<double>(freq));
}

// The signal changes character every 97 frames, so 512 frames meet its five phases and 333 frames
// end inside the silent one.
TEST(Processing, FloatMatchesTheEngine) {
    expectExactRender<float>(11, 44100.0, 512, 6, {}, false);
    expectExactRender<float>(12, 96000.0, 333, 4, {}, true);
}

TEST(Processing, DoubleMatchesTheEngine) {
    expectExactRender<double>(21, 48000.0, 512, 6, {}, false);
    expectExactRender<double>(22, 22050.0, 257, 4, {}, true);
}

TEST(Processing, EventsSplitTheBlockAtTheirFrames) {
    // Covers a one-frame first segment, a doubled frame and the last frame of the block. The list
    // repeats in each block, so 0.02 from frame 511 also governs frame 0 of the next.
    const std::vector<Change> changes = {{1, 0.9}, {77, 0.13}, {77, 0.31}, {300, 1.0}, {511, 0.02}};
    expectExactRender<float>(31, 44100.0, 512, 3, changes, false);
    expectExactRender<double>(32, 44100.0, 512, 3, changes, true);
}

TEST(Processing, ResetClearsTheFiltersAndKeepsFreqAndNoise) {
    SeededPair pair = makeSeededPair(41);
    ASSERT_TRUE(pair.instance->activate(44100.0, 1, 256));
    ASSERT_TRUE(pair.instance->startProcessing());
    pair.instance->setParamNow(0.8);  // refused while processing? no: flush applies it
    std::vector<float> inL(256), inR(256), outL(256), outR(256), refL(256), refR(256);
    fillSignal(41, inL, inR);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(pair.instance->process(in, out, 256), clap_abi::kProcessContinue);
        pair.reference.processFloat(inL.data(), inR.data(), refL.data(), refR.data(), 256, {0.8f}, 44100.0);
        // Reset comes after block 1 is rendered, so block 2 is the one that shows its effect. Only
        // the two channel states of the reference are replaced and the rest of the engine runs on;
        // a plug-in that kept its filters would differ there.
        if (b == 1) {
            pair.instance->plugin()->reset(pair.instance->plugin());
            pair.reference.left = mavrel::ChannelState{};
            pair.reference.right = mavrel::ChannelState{};
        }
        ASSERT_TRUE(sameBits(outL, refL)) << b;
        ASSERT_TRUE(sameBits(outR, refR)) << b;
    }
    EXPECT_EQ(pair.instance->paramValue(), static_cast<double>(0.8f));
}

// Blocks a host sends to deliver parameters only, or that a careless host
// sends without buffers: events apply, nothing is written, nothing breaks.
TEST(Processing, BlocksWithoutAudioAreHarmless) {
    auto plugin = makeInstance();
    ASSERT_TRUE(plugin->activate(44100.0, 1, 64));
    ASSERT_TRUE(plugin->startProcessing());
    const clap_abi::Plugin* p = plugin->plugin();

    ClapEventList events;
    events.addParamValue(0, 0, 0.2);
    // Zeroed, so there are no frames, buffers or ports yet. The calls below keep changing this one
    // struct, and fields set earlier stay in force.
    clap_abi::Process process{};
    // The pointer is set once; the later clear and add must show through it for 0.4 to arrive.
    process.inEvents = events.list();
    EXPECT_EQ(p->process(p, &process), clap_abi::kProcessContinue);  // zero frames, no buffers
    EXPECT_EQ(plugin->paramValue(), static_cast<double>(0.2f));

    events.clear();
    events.addParamValue(5, 0, 0.4);
    process.framesCount = 64;  // frames but no buffers
    EXPECT_EQ(p->process(p, &process), clap_abi::kProcessError);
    // The event counts even though the block was refused: parameters are applied whether or not
    // the audio can be rendered.
    EXPECT_EQ(plugin->paramValue(), static_cast<double>(0.4f));

    float left[64] = {}, right[64] = {};
    // The first channel is valid, so checking only that one would not catch the missing second.
    float* one[2] = {left, nullptr};
    clap_abi::AudioBuffer input{one, nullptr, 2, 0, 0};
    clap_abi::AudioBuffer output{one, nullptr, 2, 0, 0};
    process.audioInputs = &input;
    process.audioOutputs = &output;
    process.audioInputsCount = 1;
    process.audioOutputsCount = 1;
    EXPECT_EQ(p->process(p, &process), clap_abi::kProcessError);  // a null channel
    float* both[2] = {left, right};
    clap_abi::AudioBuffer mono{both, nullptr, 1, 0, 0};
    process.audioInputs = &mono;
    EXPECT_EQ(p->process(p, &process), clap_abi::kProcessError);  // one channel
    double dl[64] = {}, dr[64] = {};
    double* doubles[2] = {dl, dr};
    // Double channels in and float channels out, each complete by itself; it is the combination
    // that must be refused.
    clap_abi::AudioBuffer mixedIn{nullptr, doubles, 2, 0, 0};
    clap_abi::AudioBuffer floatOut{both, nullptr, 2, 0, 0};
    process.audioInputs = &mixedIn;
    process.audioOutputs = &floatOut;
    EXPECT_EQ(p->process(p, &process), clap_abi::kProcessError);  // mixed precision
    // This array was an output channel in each refused call that had buffers, so a non-zero sample
    // written there would show.
    for (float v : left) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(p->process(p, nullptr), clap_abi::kProcessError);
}

}  // namespace
}  // namespace clap_conformance

// One bad value from the host (a NaN or huge Freq by setParameter or chunk, a
// rate far too low, a NaN or infinite input sample) spoils at most the block
// it reaches: the next block with sane settings is the engine's from the zero
// state, and every block after it is finite.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"

namespace conformance {
namespace {

constexpr std::int32_t kFrames = 512;

struct Block {
    std::vector<float> left, right;
};

Block signalBlock(SignalSource& source) {
    Block b{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    source.fill(b.left.data(), b.right.data(), kFrames);
    return b;
}

// The instance's output and the reference engine's for the same block.
struct Outputs {
    Block plugin, engine;
};

Outputs run(SeededPair& pair, Block in, float freq, double rate) {
    Outputs out{{std::vector<float>(kFrames), std::vector<float>(kFrames)},
                {std::vector<float>(kFrames), std::vector<float>(kFrames)}};
    Block host = in;
    float* inputs[2] = {host.left.data(), host.right.data()};
    float* outputs[2] = {out.plugin.left.data(), out.plugin.right.data()};
    pair.instance->processReplacing(inputs, outputs, kFrames);
    pair.reference.processFloat(in.left.data(), in.right.data(), out.engine.left.data(), out.engine.right.data(),
                                kFrames, {freq}, rate);
    return out;
}

bool same(const Block& a, const Block& b) {
    return std::memcmp(a.left.data(), b.left.data(), kFrames * sizeof(float)) == 0 &&
           std::memcmp(a.right.data(), b.right.data(), kFrames * sizeof(float)) == 0;
}

bool allFinite(const Block& b) {
    for (std::int32_t i = 0; i < kFrames; ++i) {
        if (!std::isfinite(b.left[i]) || !std::isfinite(b.right[i])) return false;
    }
    return true;
}

bool finiteState(const mavrel::ChannelState& s) {
    bool finite = std::isfinite(s.lowpass);
    for (double h : s.history) finite = finite && std::isfinite(h);
    return finite;
}

enum class Fault { nanParameter, nanChunk, hugeParameter, oneHertz, nanSample, infiniteSample };

TEST(Recovery, OneBadValueSpoilsAtMostItsBlock) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Fault fault;
        const char* name;
        bool spoilsState;  // leaves the channel memory non-finite
    };
    const Case cases[] = {
        {Fault::nanParameter, "setParameter(0, NaN)", true},
        {Fault::nanChunk, "a 4-byte chunk holding NaN", true},
        {Fault::hugeParameter, "setParameter(0, 1e30)", false},
        {Fault::oneHertz, "effSetSampleRate(1 Hz)", false},
        {Fault::nanSample, "a NaN input sample", true},
        {Fault::infiniteSample, "an infinite input sample", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeededPair pair = makeSeededPair(4242);
        ASSERT_TRUE(pair.instance);
        pair.instance->resume();
        SignalSource source(77, true);
        float freq = 0.5f;
        double rate = 44100.0;
        Outputs clean = run(pair, signalBlock(source), freq, rate);
        ASSERT_TRUE(same(clean.plugin, clean.engine));
        ASSERT_TRUE(allFinite(clean.plugin));

        Block in = signalBlock(source);
        switch (c.fault) {
            case Fault::nanParameter:
                pair.instance->setParameter(0, nan);
                freq = nan;
                break;
            case Fault::nanChunk:
                pair.instance->setChunk(&nan, 4);
                freq = nan;
                break;
            case Fault::hugeParameter:
                pair.instance->setParameter(0, 1e30f);
                freq = 1e30f;
                break;
            case Fault::oneHertz:
                pair.instance->setSampleRate(1.0f);
                rate = 1.0;
                break;
            case Fault::nanSample: in.left[100] = nan; break;
            case Fault::infiniteSample: in.right[511] = std::numeric_limits<float>::infinity(); break;
        }
        Outputs spoiled = run(pair, in, freq, rate);
        ASSERT_TRUE(same(spoiled.plugin, spoiled.engine));
        EXPECT_EQ(!finiteState(pair.reference.left) || !finiteState(pair.reference.right), c.spoilsState);
        EXPECT_EQ(allFinite(spoiled.plugin), !c.spoilsState) << "a bounded coefficient keeps the block finite";

        // Back to sane settings, through suspend and resume as hosts do.
        pair.instance->setParameter(0, 0.5f);
        pair.instance->setSampleRate(44100.0f);
        pair.instance->suspend();
        pair.instance->resume();
        freq = 0.5f;
        rate = 44100.0;
        // A spoiled channel starts again from the zero state; the other goes on.
        for (mavrel::ChannelState* channel : {&pair.reference.left, &pair.reference.right}) {
            if (!finiteState(*channel)) *channel = mavrel::ChannelState{};
        }
        for (int block = 0; block < 100; ++block) {
            Outputs after = run(pair, signalBlock(source), freq, rate);
            ASSERT_TRUE(same(after.plugin, after.engine)) << "block " << block << " after the fault";
            ASSERT_TRUE(allFinite(after.plugin)) << "block " << block << " after the fault";
        }
    }
}

}  // namespace
}  // namespace conformance

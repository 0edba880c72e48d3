// The module's processReplacing and processDoubleReplacing against the plain
// reference, bit for bit, on long random scenarios: block sizes from 0 up, odd
// ones, Freq and sample rate changing between blocks, separate, in-place and
// crossed buffers, and single and double precision taking turns on one
// instance. The reference starts from the same two rand() draws as the
// instance.

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "engine/noise.h"
#include "host_support.h"
#include "reference/plain_engine.h"
#include "reference/scenario.h"

namespace conformance {
namespace {

using mavrel::reference::Arrangement;
using mavrel::reference::BlockPlan;
using mavrel::reference::ScenarioRandom;

// Runs one planned block through the reference first and the plug-in second, then compares the
// outputs frame by frame. It advances r, and both processors carry their state into the next
// block, so calls must follow the scenario's order.
template <typename Sample>
::testing::AssertionResult blockMatches(VstInstance& plugin, mavrel::reference::PlainStereo& plain, ScenarioRandom& r,
                                        const BlockPlan& plan, double& phase) {
    const std::int32_t frames = plan.frames;
    const std::size_t n = static_cast<std::size_t>(frames);
    // The spare element keeps data() a real address when frames is 0.
    std::vector<Sample> in0(n + 1), in1(n + 1), want0(n + 1), want1(n + 1);
    // Left is drawn before right in each frame; both take from the same stream r, so swapping them
    // changes the scenario.
    for (std::size_t i = 0; i < n; ++i) {
        in0[i] = mavrel::reference::scenarioSample<Sample>(r, plan.kind, phase);
        in1[i] = mavrel::reference::scenarioSample<Sample>(r, plan.kind, phase);
    }
    // The host's sample rate is single precision.
    const double rate = static_cast<double>(static_cast<float>(plan.rate));
    if constexpr (std::is_same_v<Sample, float>) {
        plain.processFloat(in0.data(), in1.data(), want0.data(), want1.data(), frames, plan.freq, rate);
    } else {
        plain.processDouble(in0.data(), in1.data(), want0.data(), want1.data(), frames, plan.freq, rate);
    }
    // The plug-in works on copies because two of the arrangements overwrite its inputs. The 3.0
    // fill makes an output frame left unwritten show up as a mismatch in the separate arrangement.
    std::vector<Sample> a = in0, b = in1, c(n + 1, Sample(3.0)), d(n + 1, Sample(3.0));
    Sample* inputs[2] = {a.data(), b.data()};
    Sample* outputs[2] = {c.data(), d.data()};
    if (plan.arrangement == Arrangement::inPlace) {
        outputs[0] = a.data();
        outputs[1] = b.data();
    } else if (plan.arrangement == Arrangement::crossed) {
        // Left output lands in the right input's buffer and the reverse, so a frame's two inputs
        // must both be read before either output is written.
        outputs[0] = b.data();
        outputs[1] = a.data();
    }
    plugin.setSampleRate(static_cast<float>(plan.rate));
    plugin.setParameter(0, plan.freq);
    if constexpr (std::is_same_v<Sample, float>) {
        plugin.processReplacing(inputs, outputs, frames);
    } else {
        plugin.processDoubleReplacing(inputs, outputs, frames);
    }
    // Reads through outputs, since the arrangement decides which buffers hold the result. A block
    // of 0 frames compares nothing and succeeds.
    for (std::size_t i = 0; i < n; ++i) {
        if (!mavrel::reference::sameSample(outputs[0][i], want0[i]) ||
            !mavrel::reference::sameSample(outputs[1][i], want1[i])) {
            return ::testing::AssertionFailure() << "frame " << i << " of " << frames << ": got " << outputs[0][i]
                                                 << ", " << outputs[1][i] << "; want " << want0[i] << ", " << want1[i];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Differential, ProcessingMatchesThePlainReference) {
    for (unsigned seed : {11u, 12u}) {
        // Must come before makeInstance(), so that the instance is created at the start of this
        // seed's rand() sequence.
        std::srand(seed);
        std::unique_ptr<VstInstance> plugin = makeInstance();
        ASSERT_TRUE(plugin);
        plugin->open();
        plugin->setBlockSize(300);
        plugin->resume();
        // Rewinds rand() so that the two seedNoise() calls repeat the instance's draws, left word
        // first.
        std::srand(seed);
        mavrel::reference::PlainStereo plain;
        plain.noiseL = mavrel::seedNoise();
        plain.noiseR = mavrel::seedNoise();
        ScenarioRandom r(seed);
        double phase = 0.0;
        for (int block = 0; block < 500; ++block) {
            const BlockPlan plan = mavrel::reference::nextBlock(r, 300);
            // Both precisions use the same plugin and plain, so noise state left by a float block
            // also has to suit a following double block.
            const auto result = plan.single ? blockMatches<float>(*plugin, plain, r, plan, phase)
                                            : blockMatches<double>(*plugin, plain, r, plan, phase);
            // Stops at the first mismatch.
            ASSERT_TRUE(result) << "seed " << seed << ", block " << block << ", freq " << plan.freq << ", rate "
                                << plan.rate << (plan.single ? ", single" : ", double");
        }
        plugin->suspend();
    }
}

}  // namespace
}  // namespace conformance

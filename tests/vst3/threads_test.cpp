// The UI thread and the audio thread at once, as hosts run them: the
// controller takes values (each sent to the processor's saved state) and the
// host saves the state while the audio thread processes blocks with points.
// Every saved state must hold a whole value one side sent, and (in the
// ThreadSanitizer build) no access may race.

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"

namespace conformance3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

bool sentValue(float v) { return v == 0.5f || v == 0.25f || v == 0.75f || v == 0.125f || v == 0.875f; }

TEST(Threads, ControllerValuesAndSavesBesideTheAudioThread) {
    std::string error;
    auto effect = Vst3Effect::create(factory(), error);
    ASSERT_TRUE(effect) << error;
    ASSERT_TRUE(effect->start(48000.0, 512, kSample32, error)) << error;

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread ui([&] {
        for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            effect->controller()->setParamNormalized(0, (i & 1) ? 0.25 : 0.75);
            const std::vector<unsigned char> state = stateOf(effect->component());
            if (state.size() != 4 || !sentValue(floatOf(state))) ++bad;
        }
    });
    std::vector<float> left(512), right(512);
    for (int block = 0; block < 400; ++block) {
        for (int i = 0; i < 512; ++i)
            left[i] = right[i] = 0.25f * static_cast<float>((i * 37 + block) % 64 - 32) / 32.0f;
        ParameterChanges changes;
        changes.add(0, block % 512, (block & 1) ? 0.125 : 0.875);
        float* channels[2] = {left.data(), right.data()};
        ASSERT_EQ(effect->process(channels, channels, 512, &changes), kResultOk);
    }
    stop = true;
    ui.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace conformance3

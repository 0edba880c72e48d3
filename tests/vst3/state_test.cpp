// The component's state is the effect's 4-byte chunk: the same bytes, the
// same bounding on restore; streams that end early change nothing; the
// controller follows the component's state.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"

namespace conformance3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Writes a state through one block with a "Freq" point, as hosts change it.
void setFreq(IAudioProcessor* processor, double value) {
    ParameterChanges changes;
    changes.add(0, 0, value);
    ProcessData data;
    data.numSamples = 0;
    data.inputParameterChanges = &changes;
    EXPECT_EQ(processor->process(data), kResultOk);
}

TEST(State, IsTheFourByteChunk) {
    auto component = create<IComponent>(processorCid());
    auto processor = query<IAudioProcessor>(component.get());
    ASSERT_TRUE(component && processor);
    EXPECT_EQ(stateOf(component.get()), (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x3F}));
    setFreq(processor.get(), 0.25);
    EXPECT_EQ(stateOf(component.get()), bytesOf(0.25f));
    setFreq(processor.get(), 0.7);
    EXPECT_EQ(stateOf(component.get()), bytesOf(0.7f));
    // A host value outside 0..1 is kept as it came, like the VST 2 parameter.
    setFreq(processor.get(), 1.5);
    EXPECT_EQ(stateOf(component.get()), (std::vector<unsigned char>{0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(component->getState(nullptr), kInvalidArgument);
}

TEST(State, RestoreBoundsAsTheChunkDoes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float stored;
        float restored;
    };
    const Case cases[] = {{0.25f, 0.25f}, {2.0f, 1.0f},  {-0.5f, 0.0f},      {1.0f, 1.0f},
                          {0.0f, 0.0f},   {-0.0f, -0.0f}, {1e30f, 1.0f},     {-1e-40f, 0.0f},
                          {nan, nan}};
    for (const Case& c : cases) {
        auto component = create<IComponent>(processorCid());
        auto controller = create<IEditController>(controllerCid());
        ASSERT_TRUE(component && controller);
        MemoryStream stream(bytesOf(c.stored));
        ASSERT_EQ(component->setState(&stream), kResultOk) << c.stored;
        EXPECT_EQ(stateOf(component.get()), bytesOf(c.restored)) << c.stored;
        stream.rewind();
        ASSERT_EQ(controller->setComponentState(&stream), kResultOk);
        const double shown = controller->getParamNormalized(0);
        if (std::isnan(c.restored)) {
            EXPECT_TRUE(std::isnan(shown));
        } else {
            EXPECT_EQ(std::memcmp(bytesOf(static_cast<float>(shown)).data(), bytesOf(c.restored).data(), 4), 0)
                << c.stored;
        }
    }
}

TEST(State, ShortOrMissingStreamsChangeNothing) {
    auto component = create<IComponent>(processorCid());
    auto controller = create<IEditController>(controllerCid());
    ASSERT_TRUE(component && controller);
    MemoryStream good(bytesOf(0.25f));
    ASSERT_EQ(component->setState(&good), kResultOk);
    good.rewind();
    ASSERT_EQ(controller->setComponentState(&good), kResultOk);
    const std::vector<unsigned char> full = bytesOf(0.875f);
    for (std::size_t size = 0; size < 4; ++size) {
        MemoryStream shortStream(std::vector<unsigned char>(full.begin(), full.begin() + size));
        EXPECT_EQ(component->setState(&shortStream), kResultFalse) << size << " bytes";
        shortStream.rewind();
        EXPECT_EQ(controller->setComponentState(&shortStream), kResultFalse) << size << " bytes";
    }
    EXPECT_EQ(component->setState(nullptr), kResultFalse);
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(stateOf(component.get()), bytesOf(0.25f));
    EXPECT_EQ(controller->getParamNormalized(0), 0.25);
}

TEST(State, StreamsThatMoveAByteAtATimeAndLongerStreams) {
    auto component = create<IComponent>(processorCid());
    auto controller = create<IEditController>(controllerCid());
    ASSERT_TRUE(component && controller);
    MemoryStream trickle(bytesOf(0.375f));
    trickle.setStep(1);
    ASSERT_EQ(component->setState(&trickle), kResultOk);
    MemoryStream out;
    out.setStep(1);
    ASSERT_EQ(component->getState(&out), kResultOk);
    EXPECT_EQ(out.bytes(), bytesOf(0.375f));
    // Bytes after the fourth are not read: a host's stream may carry more.
    std::vector<unsigned char> longer = bytesOf(0.625f);
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    MemoryStream extra(longer);
    ASSERT_EQ(component->setState(&extra), kResultOk);
    Steinberg::int64 position = -1;
    extra.tell(&position);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(stateOf(component.get()), bytesOf(0.625f));
    extra.rewind();
    ASSERT_EQ(controller->setComponentState(&extra), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(0), 0.625);
}

TEST(State, GarbageBytesAreReadAsTheChunkReadsThem) {
    // Random words: each is restored exactly as the VST 2 chunk restores it.
    std::uint32_t word = 0x12345678u;
    for (int i = 0; i < 200; ++i) {
        word ^= word << 13;
        word ^= word >> 17;
        word ^= word << 5;
        float value;
        std::memcpy(&value, &word, 4);
        const float bounded = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
        auto component = create<IComponent>(processorCid());
        std::vector<unsigned char> bytes(4);
        std::memcpy(bytes.data(), &word, 4);
        MemoryStream stream(bytes);
        ASSERT_EQ(component->setState(&stream), kResultOk);
        const std::vector<unsigned char> state = stateOf(component.get());
        EXPECT_EQ(state, bytesOf(bounded)) << std::hex << word;
    }
}

TEST(State, ControllerHasNoStateOfItsOwn) {
    auto controller = create<IEditController>(controllerCid());
    ASSERT_TRUE(controller);
    MemoryStream out;
    ASSERT_EQ(controller->getState(&out), kResultOk);
    EXPECT_TRUE(out.bytes().empty());
    MemoryStream in(bytesOf(0.1f));
    EXPECT_EQ(controller->setState(&in), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(0), 0.5);
    EXPECT_EQ(controller->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(controller->setState(nullptr), kInvalidArgument);
}

}  // namespace
}  // namespace conformance3

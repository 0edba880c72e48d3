// The component's state is the effect's 4-byte chunk: the same bytes, the
// same bounding on restore; streams that end early change nothing; the
// controller follows the component's state; a value set through the
// controller is in the state saved next, with no block processed.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "hosting/vst3/host_application.h"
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
    const Case cases[] = {{0.25f, 0.25f}, {2.0f, 1.0f},  {-0.5f, 0.0f},   {1.0f, 1.0f}, {0.0f, 0.0f},
                          {-0.0f, -0.0f}, {1e30f, 1.0f}, {-1e-40f, 0.0f}, {nan, nan}};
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

// As a host saves a project right after the user's change: set through the
// controller, save the component with no block processed, restore into a
// fresh instance as the host reloads it, read the value back. Hosts that
// offer messages have theirs used; without, the plug-in makes its own.
TEST(State, AValueSetThroughTheControllerIsSavedAtOnce) {
    mavrel::hosting::HostApplication host;
    for (FUnknown* context : {static_cast<FUnknown*>(&host), static_cast<FUnknown*>(nullptr)}) {
        for (double value : {0.8, 0.0, 1.0, 0.123}) {
            std::string error;
            const int made = host.messagesMade();
            auto saved = Vst3Effect::create(factory(), error, context);
            ASSERT_TRUE(saved) << error;
            ASSERT_EQ(saved->controller()->setParamNormalized(0, value), kResultOk);
            const std::vector<unsigned char> state = stateOf(saved->component());
            EXPECT_EQ(state, bytesOf(static_cast<float>(value))) << value;
            EXPECT_EQ(host.messagesMade() - made, context != nullptr ? 1 : 0) << value;

            auto restored = Vst3Effect::create(factory(), error);
            ASSERT_TRUE(restored) << error;
            MemoryStream forComponent(state), forController(state);
            ASSERT_EQ(restored->component()->setState(&forComponent), kResultOk);
            ASSERT_EQ(restored->controller()->setComponentState(&forController), kResultOk);
            EXPECT_EQ(stateOf(restored->component()), state) << value;
            EXPECT_EQ(restored->controller()->getParamNormalized(0), static_cast<double>(static_cast<float>(value)));
        }
    }
}

// Either side's last value is what is saved: a block's point after the
// controller's value, and the controller's value after a block's point.
TEST(State, TheLastValueFromEitherSideIsSaved) {
    std::string error;
    auto effect = Vst3Effect::create(factory(), error);
    ASSERT_TRUE(effect) << error;
    ASSERT_EQ(effect->controller()->setParamNormalized(0, 0.9), kResultOk);
    setFreq(effect->processor(), 0.2);
    EXPECT_EQ(stateOf(effect->component()), bytesOf(0.2f));
    ASSERT_EQ(effect->controller()->setParamNormalized(0, 0.35), kResultOk);
    EXPECT_EQ(stateOf(effect->component()), bytesOf(0.35f));
    // An ID the processor does not know is no value of its state.
    EXPECT_EQ(effect->controller()->setParamNormalized(7, 0.6), kInvalidArgument);
    EXPECT_EQ(stateOf(effect->component()), bytesOf(0.35f));
}

// Unconnected, the controller has no way to the processor: the state holds
// what the processor was given.
TEST(State, AnUnconnectedControllerReachesNoProcessor) {
    auto component = create<IComponent>(processorCid());
    auto controller = create<IEditController>(controllerCid());
    ASSERT_TRUE(component && controller);
    ASSERT_EQ(controller->setParamNormalized(0, 0.9), kResultOk);
    EXPECT_EQ(stateOf(component.get()), bytesOf(0.5f));
    auto point = query<IConnectionPoint>(controller.get());
    auto other = query<IConnectionPoint>(component.get());
    ASSERT_TRUE(point && other);
    ASSERT_EQ(point->connect(other.get()), kResultOk);
    ASSERT_EQ(controller->setParamNormalized(0, 0.9), kResultOk);
    EXPECT_EQ(stateOf(component.get()), bytesOf(0.9f));
    ASSERT_EQ(point->disconnect(other.get()), kResultOk);
    ASSERT_EQ(controller->setParamNormalized(0, 0.1), kResultOk);
    EXPECT_EQ(stateOf(component.get()), bytesOf(0.9f));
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

// The component's buses and processing setup, and every call order a host
// may use: calls before initialize, twice, after terminate, processing
// before activation, terminate while active.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"
#include "tests/support/sample_rate_cases.h"

namespace conformance3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Both references point at one object, asked for two of its interfaces. Each holds its own count,
// so the object lives until both are gone.
struct Parts {
    Ref<IComponent> component;
    Ref<IAudioProcessor> processor;
};

// Creates the processor class, then asks that same object for its audio interface. Nothing is
// initialized, set up or activated here, so each test starts from the state straight after
// creation and makes those calls itself. The check is an EXPECT because gtest's ASSERT macros need
// a function that returns void.
Parts makeParts() {
    Parts p;
    p.component = create<IComponent>(processorCid());
    p.processor = query<IAudioProcessor>(p.component.get());
    EXPECT_TRUE(p.component && p.processor);
    return p;
}

TEST(Buses, OneStereoAudioBusEachWayAndNoEvents) {
    Parts p = makeParts();
    EXPECT_EQ(p.component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(p.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(p.component->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(p.component->getBusCount(kEvent, kOutput), 0);
    // 7 is neither direction. A count has no room for an error code, so the answer is zero buses.
    EXPECT_EQ(p.component->getBusCount(kAudio, 7), 0);
    for (BusDirection dir : {kInput, kOutput}) {
        // Adds the direction to each failure message below, since both passes run the same lines.
        SCOPED_TRACE(dir);
        BusInfo info{};
        ASSERT_EQ(p.component->getBusInfo(kAudio, dir, 0, info), kResultOk);
        EXPECT_EQ(info.mediaType, kAudio);
        EXPECT_EQ(info.direction, dir);
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(ascii(info.name), dir == kInput ? "Stereo In" : "Stereo Out");
        EXPECT_EQ(info.busType, kMain);
        EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
        // With one bus, index 0 is the whole range: 1 is the first index past it and -1 the first
        // below it.
        EXPECT_EQ(p.component->getBusInfo(kAudio, dir, 1, info), kInvalidArgument);
        EXPECT_EQ(p.component->getBusInfo(kAudio, dir, -1, info), kInvalidArgument);
        // There are no event buses, so even index 0 is out of range, here and in activateBus
        // below.
        EXPECT_EQ(p.component->getBusInfo(kEvent, dir, 0, info), kInvalidArgument);
        EXPECT_EQ(p.component->activateBus(kAudio, dir, 0, true), kResultOk);
        EXPECT_EQ(p.component->activateBus(kAudio, dir, 0, false), kResultOk);
        EXPECT_EQ(p.component->activateBus(kAudio, dir, 1, true), kInvalidArgument);
        EXPECT_EQ(p.component->activateBus(kEvent, dir, 0, true), kInvalidArgument);
        // Starts at a value other than kStereo, so the check below passes only if the call wrote
        // the answer.
        SpeakerArrangement arrangement = 0;
        ASSERT_EQ(p.processor->getBusArrangement(dir, 0, arrangement), kResultOk);
        EXPECT_EQ(arrangement, SpeakerArr::kStereo);
        EXPECT_EQ(p.processor->getBusArrangement(dir, 1, arrangement), kInvalidArgument);
    }
}

TEST(Buses, OnlyAStereoPairIsAccepted) {
    Parts p = makeParts();
    // The lists are vectors so that a case can vary the number of buses as well as the speakers on
    // each.
    struct Case {
        std::vector<SpeakerArrangement> in, out;
        tresult answer;
    };
    // Only the first row is accepted. The next five have the right number of buses but the wrong
    // speakers on at least one side. The last three have the wrong number: no input, no output, or
    // two inputs, which are refused although each of them is stereo.
    const Case cases[] = {
        {{SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultTrue},
        {{SpeakerArr::kMono}, {SpeakerArr::kMono}, kResultFalse},
        {{SpeakerArr::kMono}, {SpeakerArr::kStereo}, kResultFalse},
        {{SpeakerArr::kStereo}, {SpeakerArr::kMono}, kResultFalse},
        {{SpeakerArr::k51}, {SpeakerArr::k51}, kResultFalse},
        {{SpeakerArr::kEmpty}, {SpeakerArr::kStereo}, kResultFalse},
        {{}, {SpeakerArr::kStereo}, kResultFalse},
        {{SpeakerArr::kStereo}, {}, kResultFalse},
        {{SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultFalse},
    };
    for (const Case& c : cases) {
        // setBusArrangements takes pointers to non-const data and the cases are const, so each
        // call gets its own copies.
        std::vector<SpeakerArrangement> in = c.in, out = c.out;
        // An empty list goes in as a null pointer with count 0. The processor must therefore look
        // at the counts before it reads an arrangement.
        EXPECT_EQ(p.processor->setBusArrangements(in.empty() ? nullptr : in.data(), static_cast<int32>(in.size()),
                                                  out.empty() ? nullptr : out.data(), static_cast<int32>(out.size())),
                  c.answer)
            << in.size() << " inputs, " << out.size() << " outputs";
    }
    // A refused arrangement leaves the stereo pair in force.
    SpeakerArrangement arrangement = 0;
    // Asked after eight refusals in a row, the last of them with two input buses, so a refusal
    // that stored part of its request on the output side would show here.
    ASSERT_EQ(p.processor->getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
}

TEST(Setup, BothSampleSizesNoLatencyNoTail) {
    Parts p = makeParts();
    EXPECT_EQ(p.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p.processor->canProcessSampleSize(kSample64), kResultTrue);
    // The two valid sizes are 0 and 1, so 2 and -1 are the nearest values on either side.
    EXPECT_EQ(p.processor->canProcessSampleSize(2), kResultFalse);
    EXPECT_EQ(p.processor->canProcessSampleSize(-1), kResultFalse);
    EXPECT_EQ(p.processor->getLatencySamples(), 0u);
    EXPECT_EQ(p.processor->getTailSamples(), kNoTail);
}

// One processor takes all the setups in turn, so a refused setup must not stop a later good one
// from being accepted. For example, the row with sample size 3 comes after four refused rates.
TEST(Setup, OddRatesAndBlockSizes) {
    Parts p = makeParts();
    // NaN compares false with everything, so a test such as rate <= 0 lets it through. It needs a
    // check of its own, and so does infinity, which is above zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int32 sampleSize;
        int32 maxBlock;
        double rate;
        tresult answer;
    };
    // The block size does not decide the answer: 0, -5 and 1 << 30 all pass. The rate must be
    // finite and above zero, and need not be whole or usual: 1.0, 44100.5 and 1e9 pass. A bad rate
    // gives kInvalidArgument, while an unknown sample size with a good rate gives kResultFalse, so
    // the two answers must stay distinct.
    const Case cases[] = {
        {kSample32, 512, 44100.0, kResultOk},
        {kSample64, 512, 48000.0, kResultOk},
        {kSample32, 1, 1.0, kResultOk},
        {kSample32, 0, 8000.0, kResultOk},
        {kSample32, -5, 96000.0, kResultOk},
        {kSample64, 1 << 30, 1e9, kResultOk},
        {kSample32, 512, 44100.5, kResultOk},
        {kSample32, 512, 0.0, kInvalidArgument},
        {kSample32, 512, -44100.0, kInvalidArgument},
        {kSample32, 512, nan, kInvalidArgument},
        {kSample32, 512, inf, kInvalidArgument},
        {3, 512, 44100.0, kResultFalse},
    };
    for (const Case& c : cases) {
        ProcessSetup setup{kRealtime, c.sampleSize, c.maxBlock, c.rate};
        EXPECT_EQ(p.processor->setupProcessing(setup), c.answer)
            << "size " << c.sampleSize << " block " << c.maxBlock << " rate " << c.rate;
    }
}

TEST(Setup, RatesFollowTheCoreRule) {
    Parts p = makeParts();
    // The rates and their verdicts come from a shared table, so a change to the rule is made there
    // and not in this test. Each rate is tried with both sample sizes, because the size must not
    // change the verdict.
    for (const mavrel::test::SampleRateCase& c : mavrel::test::kSampleRateCases) {
        for (int32 size : {kSample32, kSample64}) {
            ProcessSetup setup{kRealtime, size, 512, c.rate};
            EXPECT_EQ(p.processor->setupProcessing(setup), c.accepted ? kResultOk : kInvalidArgument) << c.rate;
        }
    }
}

// A block through the processor as a host sends it; answers process's answer.
template <typename Sample>
tresult processOnce(IAudioProcessor* processor, int32 frames, std::vector<Sample>& buffer) {
    // The buffer holds the two channels one after the other, so it needs at least 2 * frames
    // samples. With 128 samples and 64 frames the second channel starts at sample 64.
    Sample* channels[2] = {buffer.data(), buffer.data() + buffer.size() / 2};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    // The 32-bit and 64-bit channel pointers share storage in the bus, so the one set here must
    // agree with symbolicSampleSize below, which tells the processor how to read it.
    if constexpr (sizeof(Sample) == 4) {
        bus.channelBuffers32 = channels;
    } else {
        bus.channelBuffers64 = channels;
    }
    ProcessData data;
    data.symbolicSampleSize = sizeof(Sample) == 4 ? kSample32 : kSample64;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    // The same bus serves as input and output, so the block is processed in place and the buffer
    // holds the result afterwards.
    data.inputs = &bus;
    data.outputs = &bus;
    return processor->process(data);
}

TEST(CallOrder, EverythingWorksBeforeInitializeAndAfterTerminate) {
    Parts p = makeParts();
    std::vector<float> buffer(2 * 64, 0.25f);
    // Never initialized, never set up, never activated: it processes at 44100 Hz.
    EXPECT_EQ(processOnce(p.processor.get(), 64, buffer), kResultOk);
    // The input was 0.25 throughout, so a different first sample shows that the block was really
    // processed and not just passed through with a good answer.
    EXPECT_NE(buffer[0], 0.25f);
    EXPECT_EQ(p.component->setActive(true), kResultOk);
    // Each state call is made twice from here on: repeating one must answer kResultOk, not an
    // error for being in that state already.
    EXPECT_EQ(p.component->setActive(true), kResultOk);
    EXPECT_EQ(p.component->initialize(nullptr), kResultOk);
    EXPECT_EQ(p.component->initialize(nullptr), kResultOk);
    EXPECT_EQ(p.processor->setProcessing(true), kResultOk);
    EXPECT_EQ(p.processor->setProcessing(true), kResultOk);
    // Terminated while active and processing, then used again.
    EXPECT_EQ(p.component->terminate(), kResultOk);
    EXPECT_EQ(p.component->terminate(), kResultOk);
    std::vector<double> doubles(2 * 64, 0.25);
    // No setupProcessing call was made on this object, yet it takes a double block after a float
    // one. The sample size that counts is the one sent with each block.
    EXPECT_EQ(processOnce(p.processor.get(), 64, doubles), kResultOk);
    EXPECT_EQ(p.component->setActive(false), kResultOk);
    EXPECT_EQ(p.component->setActive(false), kResultOk);
    EXPECT_EQ(p.processor->setProcessing(false), kResultOk);
    // The buffer still holds the output of the first block, which now becomes the input. Only the
    // answer is checked, so the values do not matter.
    EXPECT_EQ(processOnce(p.processor.get(), 64, buffer), kResultOk);
    EXPECT_EQ(p.component->setIoMode(kAdvanced), kNotImplemented);
    RoutingInfo in{}, out{};
    EXPECT_EQ(p.component->getRoutingInfo(in, out), kNotImplemented);
}

TEST(CallOrder, ReleasedWhileActiveAndProcessing) {
    Parts p = makeParts();
    // The steps up to setProcessing are ASSERTs, because the release at the end tests nothing
    // unless the object really is active and processing.
    ASSERT_EQ(p.component->initialize(nullptr), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(p.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(p.component->setActive(true), kResultOk);
    ASSERT_EQ(p.processor->setProcessing(true), kResultOk);
    // Declared after the parts, so it is destroyed before them. The object's last reference goes
    // when the parts are destroyed at the end of the test, and the test passes if that release
    // completes without a crash.
    std::vector<float> buffer(2 * 256, 0.5f);
    EXPECT_EQ(processOnce(p.processor.get(), 256, buffer), kResultOk);
    // Dropped without setProcessing(false), setActive(false) or terminate.
}

TEST(CallOrder, ControllerBeforeInitializeAndAfterTerminate) {
    auto controller = create<IEditController>(controllerCid());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->getParameterCount(), 1);
    EXPECT_EQ(controller->setParamNormalized(0, 0.25), kResultOk);
    // 0.25 is exact in both float and double, so the comparison holds whichever of them the
    // controller stores.
    EXPECT_EQ(controller->getParamNormalized(0), 0.25);
    EXPECT_EQ(controller->initialize(nullptr), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
    // The value set before initialize must survive initialize and both terminate calls. A
    // controller that resets its parameter in either one fails here.
    EXPECT_EQ(controller->getParamNormalized(0), 0.25);
    EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
    // There is no editor, so even the standard view name gets null. A null name must get the same
    // answer without being read.
    EXPECT_EQ(controller->createView("editor"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
}

TEST(CallOrder, ConnectionPointsAcceptEachOther) {
    auto component = create<IConnectionPoint>(processorCid());
    auto controller = create<IConnectionPoint>(controllerCid());
    ASSERT_TRUE(component && controller);
    // Each side is told of the other separately, since one connect call covers one direction.
    EXPECT_EQ(component->connect(controller.get()), kResultOk);
    EXPECT_EQ(controller->connect(component.get()), kResultOk);
    EXPECT_EQ(component->notify(nullptr), kInvalidArgument);
    // Refused while a peer is connected. The disconnect below must still succeed with that peer,
    // so the null must not have replaced it.
    EXPECT_EQ(component->connect(nullptr), kInvalidArgument);
    EXPECT_EQ(component->disconnect(controller.get()), kResultOk);
    EXPECT_EQ(controller->disconnect(component.get()), kResultOk);
}

}  // namespace
}  // namespace conformance3

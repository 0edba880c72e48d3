#include "vst3/processor.h"

#include <cmath>
#include <cstring>

#include "core/parameters.h"
#include "core/sample_rate.h"
#include "core/state_codec.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "vst3/class_ids.h"
#include "vst3/host_text.h"
#include "vst3/state_stream.h"
#include "vst3/value_message.h"

namespace mavrel::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

bool isMainAudioBus(MediaType type, BusDirection dir, int32 index) {
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

// The first queue for "Freq" in this block's changes, or null. Queues for
// other IDs are ignored: there are none.
IParamValueQueue* findFreqQueue(IParameterChanges* changes) {
    if (changes == nullptr) return nullptr;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue != nullptr && queue->getParameterId() == kFreqId) return queue;
    }
    return nullptr;
}

// Two channels on each side, every pointer present.
template <typename Sample>
bool stereoChannels(int32 busCount, AudioBusBuffers* buses, Sample* const*& channels) {
    if (busCount < 1 || buses == nullptr || buses[0].numChannels < 2) return false;
    Sample** list;
    if constexpr (sizeof(Sample) == sizeof(Sample32)) {
        list = reinterpret_cast<Sample**>(buses[0].channelBuffers32);
    } else {
        list = reinterpret_cast<Sample**>(buses[0].channelBuffers64);
    }
    if (list == nullptr || list[0] == nullptr || list[1] == nullptr) return false;
    channels = list;
    return true;
}

}  // namespace

tresult PLUGIN_API MavrelProcessor::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kNoInterface;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginBase::iid) ||
        FUnknownPrivate::iidEqual(iid, IComponent::iid)) {
        *obj = static_cast<IComponent*>(this);
    } else if (FUnknownPrivate::iidEqual(iid, IAudioProcessor::iid)) {
        *obj = static_cast<IAudioProcessor*>(this);
    } else if (FUnknownPrivate::iidEqual(iid, IConnectionPoint::iid)) {
        *obj = static_cast<IConnectionPoint*>(this);
    } else {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API MavrelProcessor::addRef() { return refs_.add(); }

uint32 PLUGIN_API MavrelProcessor::release() {
    const uint32 left = refs_.drop();
    if (left == 0) delete this;
    return left;
}

tresult PLUGIN_API MavrelProcessor::initialize(FUnknown*) { return kResultOk; }

tresult PLUGIN_API MavrelProcessor::terminate() { return kResultOk; }

tresult PLUGIN_API MavrelProcessor::getControllerClassId(TUID classId) {
    if (classId == nullptr) return kInvalidArgument;
    std::memcpy(classId, kControllerUid, sizeof(TUID));
    return kResultOk;
}

tresult PLUGIN_API MavrelProcessor::setIoMode(IoMode) { return kNotImplemented; }

int32 PLUGIN_API MavrelProcessor::getBusCount(MediaType type, BusDirection dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult PLUGIN_API MavrelProcessor::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (!isMainAudioBus(type, dir, index)) return kInvalidArgument;
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = 2;
    copyToUtf16(bus.name, sizeof bus.name / sizeof bus.name[0], dir == kInput ? "Stereo In" : "Stereo Out");
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult PLUGIN_API MavrelProcessor::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult PLUGIN_API MavrelProcessor::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    return isMainAudioBus(type, dir, index) ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API MavrelProcessor::setActive(TBool) { return kResultOk; }

// The chunk restore: a stream shorter than 4 bytes changes nothing.
tresult PLUGIN_API MavrelProcessor::setState(IBStream* state) {
    Chunk chunk;
    if (!readExactly(state, chunk.data(), kChunkSize)) return kResultFalse;
    const std::optional<float> value = decodeChunk(chunk.data(), kChunkSize);
    if (!value) return kResultFalse;
    parameters_.set(kFreqId, *value);
    savedValues_.set(kFreqId, *value);
    return kResultOk;
}

tresult PLUGIN_API MavrelProcessor::getState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    const Chunk chunk = encodeChunk(savedValues_.freq());
    return writeExactly(state, chunk.data(), kChunkSize) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API MavrelProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                        SpeakerArrangement* outputs, int32 numOuts) {
    const bool stereoPair = numIns == 1 && numOuts == 1 && inputs != nullptr && outputs != nullptr &&
                            inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kStereo;
    return stereoPair ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API MavrelProcessor::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (!isMainAudioBus(kAudio, dir, index)) return kInvalidArgument;
    arr = SpeakerArr::kStereo;
    return kResultOk;
}

tresult PLUGIN_API MavrelProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API MavrelProcessor::getLatencySamples() { return 0; }

uint32 PLUGIN_API MavrelProcessor::getTailSamples() { return kNoTail; }

// Any block size is accepted (processing keeps no buffers); the rate follows
// the core's rule. A refused setup leaves the previous one in force.
tresult PLUGIN_API MavrelProcessor::setupProcessing(ProcessSetup& setup) {
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    if (!isAcceptedSampleRate(setup.sampleRate)) return kInvalidArgument;
    sampleRate_.store(setup.sampleRate, std::memory_order_relaxed);
    return kResultOk;
}

tresult PLUGIN_API MavrelProcessor::setProcessing(TBool) { return kResultOk; }

// The block is cut at the points of the "Freq" queue, so each part is one
// engine block with one value. A point at offset n sets Freq from frame n on,
// held (no ramp) until the next point; points at or past the block's end set
// it for the next block, points before the current frame (negative, or out of
// order) at the current frame. Several at one offset: the last one counts.
template <typename Sample>
void MavrelProcessor::processBlock(Sample* const* in, Sample* const* out, int32 frames, IParamValueQueue* freqQueue) {
    const double rate = sampleRate_.load(std::memory_order_relaxed);
    float freq = parameters_.freq();
    int32 done = 0;
    const auto run = [&](int32 end) {
        if (end <= done) return;
        processor_.process(in[0] + done, in[1] + done, out[0] + done, out[1] + done, end - done, freq, rate);
        done = end;
    };
    const int32 points = freqQueue != nullptr ? freqQueue->getPointCount() : 0;
    for (int32 i = 0; i < points; ++i) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (freqQueue->getPoint(i, offset, value) != kResultOk) continue;
        run(offset < frames ? offset : frames);
        freq = static_cast<float>(value);
        parameters_.set(kFreqId, freq);
        savedValues_.set(kFreqId, freq);
    }
    run(frames);
}

// Zero frames (how hosts flush parameters) or no buffers: the parameter
// points are applied, no sample is touched. Missing buffers with frames to
// process answer kInvalidArgument.
tresult PLUGIN_API MavrelProcessor::process(ProcessData& data) {
    IParamValueQueue* freqQueue = findFreqQueue(data.inputParameterChanges);
    const int32 frames = data.numSamples > 0 ? data.numSamples : 0;
    if (frames > 0) {
        const bool processed = data.symbolicSampleSize == kSample32   ? processStereo<Sample32>(data, frames, freqQueue)
                               : data.symbolicSampleSize == kSample64 ? processStereo<Sample64>(data, frames, freqQueue)
                                                                      : false;
        if (processed) return kResultOk;
    }
    processBlock<Sample32>(nullptr, nullptr, 0, freqQueue);
    const bool knownSize = data.symbolicSampleSize == kSample32 || data.symbolicSampleSize == kSample64;
    return frames > 0 || !knownSize ? kInvalidArgument : kResultOk;
}

// The block through the main buses in one precision; false, touching
// nothing, when either bus lacks two channels.
template <typename Sample>
bool MavrelProcessor::processStereo(ProcessData& data, int32 frames, IParamValueQueue* freqQueue) {
    Sample* const* in = nullptr;
    Sample* const* out = nullptr;
    if (!stereoChannels(data.numInputs, data.inputs, in) || !stereoChannels(data.numOutputs, data.outputs, out)) {
        return false;
    }
    processBlock(in, out, frames, freqQueue);
    data.outputs[0].silenceFlags = 0;
    return true;
}

tresult PLUGIN_API MavrelProcessor::connect(IConnectionPoint* other) {
    return other != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API MavrelProcessor::disconnect(IConnectionPoint* other) {
    return other != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API MavrelProcessor::notify(IMessage* message) {
    if (message == nullptr) return kInvalidArgument;
    ParamID id = 0;
    double value = 0.0;
    if (!readValueMessage(message, id, value)) return kResultFalse;
    return savedValues_.set(id, static_cast<float>(value)) ? kResultOk : kResultFalse;
}

}  // namespace mavrel::vst3

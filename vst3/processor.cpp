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

// A queue's points one at a time, skipping those it fails to give.
struct QueueCursor {
    IParamValueQueue* queue = nullptr;
    int32 count = 0;
    int32 next = 0;
    bool pending = false;  // offset and value hold the next point
    int32 offset = 0;
    ParamValue value = 0.0;

    void advance() {
        pending = false;
        while (!pending && next < count) pending = queue->getPoint(next++, offset, value) == kResultOk;
    }
};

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

// The chunk restore: a stream shorter than the chunk's first value changes nothing.
tresult PLUGIN_API MavrelProcessor::setState(IBStream* state) {
    const std::optional<Settings> values = readChunk(state);
    if (!values) return kResultFalse;
    parameters_.assign(*values);
    savedValues_.assign(*values);
    return kResultOk;
}

tresult PLUGIN_API MavrelProcessor::getState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    const Chunk chunk = encodeChunk(savedValues_.settings());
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

// The block is cut at the points of the parameters' queues, so each part is
// one engine block with one set of values. A point at offset n sets its
// parameter from frame n on, held (no ramp) until its next point; points at
// or past the block's end set it for the next block, points before the
// current frame (negative, or out of order) at the current frame. Several at
// one offset: the last one counts. The queues are merged by offset, each
// queue's points taken in its own order.
template <typename Sample>
void MavrelProcessor::processBlock(Sample* const* in, Sample* const* out, int32 frames, const Queues& queues) {
    const double rate = sampleRate_.load(std::memory_order_relaxed);
    Settings settings = parameters_.settings();
    int32 done = 0;
    const auto run = [&](int32 end) {
        if (end <= done) return;
        processor_.process(in[0] + done, in[1] + done, out[0] + done, out[1] + done, end - done, settings, rate);
        done = end;
    };
    QueueCursor cursors[kParameterCount];
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        IParamValueQueue* queue = queues.byRow[row];
        QueueCursor& cursor = cursors[row];
        cursor = QueueCursor{queue, queue != nullptr ? queue->getPointCount() : 0};
        cursor.advance();
    }
    for (;;) {
        QueueCursor* earliest = nullptr;
        std::size_t earliestRow = 0;
        for (std::size_t row = 0; row < kParameterCount; ++row) {
            if (cursors[row].pending && (earliest == nullptr || cursors[row].offset < earliest->offset)) {
                earliest = &cursors[row];
                earliestRow = row;
            }
        }
        if (earliest == nullptr) break;
        run(earliest->offset < frames ? earliest->offset : frames);
        const mavrel::ParameterInfo& row = kParameters[earliestRow];
        const float value = static_cast<float>(earliest->value);
        settings.*row.setting = value;
        parameters_.set(row.id, value);
        savedValues_.set(row.id, value);
        earliest->advance();
    }
    run(frames);
}

// Zero frames (how hosts flush parameters) or no buffers: the parameter
// points are applied, no sample is touched. Missing buffers with frames to
// process answer kInvalidArgument. Queues for IDs the table lacks are ignored.
tresult PLUGIN_API MavrelProcessor::process(ProcessData& data) {
    Queues queues{};
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            const mavrel::ParameterInfo* row = queue != nullptr ? findParameter(queue->getParameterId()) : nullptr;
            if (row != nullptr && queues.byRow[row->id] == nullptr) queues.byRow[row->id] = queue;
        }
    }
    const int32 frames = data.numSamples > 0 ? data.numSamples : 0;
    if (frames > 0) {
        const bool processed = data.symbolicSampleSize == kSample32   ? processStereo<Sample32>(data, frames, queues)
                               : data.symbolicSampleSize == kSample64 ? processStereo<Sample64>(data, frames, queues)
                                                                      : false;
        if (processed) return kResultOk;
    }
    processBlock<Sample32>(nullptr, nullptr, 0, queues);
    const bool knownSize = data.symbolicSampleSize == kSample32 || data.symbolicSampleSize == kSample64;
    return frames > 0 || !knownSize ? kInvalidArgument : kResultOk;
}

// The block through the main buses in one precision; false, touching
// nothing, when either bus lacks two channels.
template <typename Sample>
bool MavrelProcessor::processStereo(ProcessData& data, int32 frames, const Queues& queues) {
    Sample* const* in = nullptr;
    Sample* const* out = nullptr;
    if (!stereoChannels(data.numInputs, data.inputs, in) || !stereoChannels(data.numOutputs, data.outputs, out)) {
        return false;
    }
    processBlock(in, out, frames, queues);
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

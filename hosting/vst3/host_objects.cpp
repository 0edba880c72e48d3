/*
 * Implements the stream and parameter queues a plug-in is handed, and drives one effect from
 * factory to teardown. create builds the component and controller, connects them and passes the
 * component's state across through a MemoryStream. start must then succeed before process is
 * called, and the destructor undoes what was reached, going by the stored interface pointers and
 * the active and processing flags.
 */
#include "hosting/vst3/host_objects.h"

#include <algorithm>
#include <cstring>

namespace mavrel::hosting {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Answers for FUnknown and one interface. The pointer goes out without a count being taken, since
// the caller owns these objects; an unknown ID also nulls *obj so that no stale pointer is left
// there.
template <typename Interface>
tresult queryOne(Interface* self, const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Interface::iid)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// A successful query carries a reference, so whoever stores the result must release it. A null
// object or a refused query gives null.
template <typename Interface>
Interface* queryFrom(FUnknown* object) {
    void* result = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid, &result) != kResultOk) return nullptr;
    return static_cast<Interface*>(result);
}

}  // namespace

tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj) {
    return queryOne<IBStream>(this, iid, obj);
}

// Reading at the end is not an error: it answers kResultOk with a smaller count. With 10 bytes and
// a step of 4, repeated reads of 10 give 4, 4, 2 and then 0, so the caller must loop on
// numBytesRead.
tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead != nullptr) *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
    // The subtraction cannot wrap, because write, seek and rewind all keep position_ at or below
    // bytes_.size().
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(numBytes), bytes_.size() - position_);
    if (step_ > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(step_));
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

// Overwrites from the current position and grows the vector only for what passes its end: at
// position 8 of 10 bytes, writing 4 resizes to 12. A step shortens the write, still with
// kResultOk.
tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
    std::size_t n = static_cast<std::size_t>(numBytes);
    if (step_ > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(step_));
    if (position_ + n > bytes_.size()) bytes_.resize(position_ + n);
    if (n > 0) std::memcpy(bytes_.data() + position_, buffer, n);
    position_ += n;
    if (numBytesWritten != nullptr) *numBytesWritten = static_cast<int32>(n);
    return kResultOk;
}

// A mode other than current or end counts from 0. With 10 bytes, -4 from the end lands on 6, while
// +1 from the end is refused and the position stays, so a seek never opens a gap.
tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kIBSeekCur) base = static_cast<int64>(position_);
    if (mode == kIBSeekEnd) base = static_cast<int64>(bytes_.size());
    const int64 target = base + pos;
    if (target < 0 || target > static_cast<int64>(bytes_.size())) return kInvalidArgument;
    position_ = static_cast<std::size_t>(target);
    if (result != nullptr) *result = target;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64>(position_);
    return kResultOk;
}

tresult PLUGIN_API ParamQueue::queryInterface(const TUID iid, void** obj) {
    return queryOne<IParamValueQueue>(this, iid, obj);
}

tresult PLUGIN_API ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    sampleOffset = offsets_[index];
    value = values_[index];
    return kResultOk;
}

// Points stay in the order added, with no sorting by offset. A full queue answers kResultFalse and
// leaves index alone.
tresult PLUGIN_API ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    if (count_ >= kCapacity) return kResultFalse;
    offsets_[count_] = sampleOffset;
    values_[count_] = value;
    index = count_++;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj) {
    return queryOne<IParameterChanges>(this, iid, obj);
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < count_ ? &queues_[index] : nullptr;
}

// Keeps one queue per ID: a known ID gets its existing queue back, a new one takes the next slot,
// and null means all slots are taken.
IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < count_; ++i) {
        if (queues_[i].getParameterId() == id) {
            index = i;
            return &queues_[i];
        }
    }
    if (count_ >= kCapacity) return nullptr;
    // clear only zeroes the outer count, so a reused slot still holds an earlier block's points
    // until this reset.
    queues_[count_].reset(id);
    index = count_;
    return &queues_[count_++];
}

void ParameterChanges::add(ParamID id, int32 offset, ParamValue value) {
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    if (queue != nullptr) queue->addPoint(offset, value, index);
}

std::unique_ptr<Vst3Effect> Vst3Effect::create(IPluginFactory* factory, std::string& error, FUnknown* context) {
    if (factory == nullptr) {
        error = "no factory";
        return nullptr;
    }
    // Owned from the start, so each early return below runs the destructor, which releases just
    // the pointers set so far.
    std::unique_ptr<Vst3Effect> effect(new Vst3Effect());
    TUID processorCid = {};
    bool found = false;
    for (int32 i = 0; i < factory->countClasses() && !found; ++i) {
        PClassInfo info{};
        if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0) {
            std::memcpy(processorCid, info.cid, sizeof(TUID));
            found = true;
        }
    }
    if (!found) {
        error = "the factory has no audio processor class";
        return nullptr;
    }
    void* object = nullptr;
    if (factory->createInstance(processorCid, IComponent::iid, &object) != kResultOk || object == nullptr) {
        error = "the factory made no component";
        return nullptr;
    }
    effect->component_ = static_cast<IComponent*>(object);
    if (effect->component_->initialize(context) != kResultOk) {
        error = "the component refused initialize";
        return nullptr;
    }
    effect->processor_ = queryFrom<IAudioProcessor>(effect->component_);
    if (effect->processor_ == nullptr) {
        error = "the component has no IAudioProcessor";
        return nullptr;
    }
    TUID controllerCid = {};
    if (effect->component_->getControllerClassId(controllerCid) != kResultOk) {
        error = "the component names no controller class";
        return nullptr;
    }
    // Cleared so that the null check below tests the controller's result and not the component
    // pointer left from before.
    object = nullptr;
    if (factory->createInstance(controllerCid, IEditController::iid, &object) != kResultOk || object == nullptr) {
        error = "the factory made no edit controller";
        return nullptr;
    }
    effect->controller_ = static_cast<IEditController*>(object);
    if (effect->controller_->initialize(context) != kResultOk) {
        error = "the controller refused initialize";
        return nullptr;
    }
    effect->componentPoint_ = queryFrom<IConnectionPoint>(effect->component_);
    effect->controllerPoint_ = queryFrom<IConnectionPoint>(effect->controller_);
    // Connection points are optional: the two are joined, each told of the other, only when both
    // exist. The destructor tests the same pair before disconnecting.
    if (effect->componentPoint_ != nullptr && effect->controllerPoint_ != nullptr) {
        effect->componentPoint_->connect(effect->controllerPoint_);
        effect->controllerPoint_->connect(effect->componentPoint_);
    }
    MemoryStream state;
    if (effect->component_->getState(&state) == kResultOk) {
        // Writing leaves the position after the last byte, so without this the controller would
        // find nothing to read.
        state.rewind();
        effect->controller_->setComponentState(&state);
    }
    return effect;
}

// Also runs for an effect that create gave up on halfway, hence the flags and null checks.
// Processing stops before deactivation, and the points are disconnected before either is released,
// as disconnect still uses both.
Vst3Effect::~Vst3Effect() {
    if (processing_) processor_->setProcessing(false);
    if (active_) component_->setActive(false);
    if (componentPoint_ != nullptr && controllerPoint_ != nullptr) {
        componentPoint_->disconnect(controllerPoint_);
        controllerPoint_->disconnect(componentPoint_);
    }
    if (componentPoint_ != nullptr) componentPoint_->release();
    if (controllerPoint_ != nullptr) controllerPoint_->release();
    if (controller_ != nullptr) {
        controller_->terminate();
        controller_->release();
    }
    if (processor_ != nullptr) processor_->release();
    if (component_ != nullptr) {
        component_->terminate();
        component_->release();
    }
}

// The order matters: arrangement, sample size and setup are settled while the component is
// inactive, as VST3 requires of setupProcessing, and only then is it activated.
bool Vst3Effect::start(double sampleRate, int32 maxFrames, int32 sampleSize, std::string& error) {
    SpeakerArrangement in = SpeakerArr::kStereo;
    SpeakerArrangement out = SpeakerArr::kStereo;
    if (processor_->setBusArrangements(&in, 1, &out, 1) != kResultTrue) {
        error = "the plug-in refused a stereo pair";
        return false;
    }
    if (processor_->canProcessSampleSize(sampleSize) != kResultTrue) {
        error = sampleSize == kSample64 ? "the plug-in cannot process 64-bit samples"
                                        : "the plug-in cannot process 32-bit samples";
        return false;
    }
    component_->activateBus(kAudio, kInput, 0, true);
    component_->activateBus(kAudio, kOutput, 0, true);
    ProcessSetup setup{kOffline, sampleSize, maxFrames, sampleRate};
    if (processor_->setupProcessing(setup) != kResultOk) {
        error = "the plug-in refused the processing setup";
        return false;
    }
    sampleSize_ = sampleSize;
    if (component_->setActive(true) != kResultOk) {
        error = "the plug-in refused to become active";
        return false;
    }
    active_ = true;
    processor_->setProcessing(true);  // kNotImplemented is a valid answer
    processing_ = true;
    return true;
}

namespace {

// The channel pointers are copied into local arrays because the bus structs take a pointer to
// non-const pointers. These arrays and structs live on the stack, so they are valid only during
// the process call.
template <typename Sample>
tresult processStereo(IAudioProcessor* processor, int32 sampleSize, Sample* const* in, Sample* const* out, int32 frames,
                      IParameterChanges* changes) {
    Sample* inputs[2] = {in[0], in[1]};
    Sample* outputs[2] = {out[0], out[1]};
    AudioBusBuffers inBus{};
    AudioBusBuffers outBus{};
    inBus.numChannels = 2;
    outBus.numChannels = 2;
    // The two buffer fields share a union, so the one set must match sampleSize: 4-byte float uses
    // the 32-bit field, double the other.
    if constexpr (sizeof(Sample) == 4) {
        inBus.channelBuffers32 = inputs;
        outBus.channelBuffers32 = outputs;
    } else {
        inBus.channelBuffers64 = inputs;
        outBus.channelBuffers64 = outputs;
    }
    ProcessData data;
    data.processMode = kOffline;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    return processor->process(data);
}

}  // namespace

// The pointer type fixes the sample size: this overload suits an effect started with kSample32,
// the double one kSample64.
tresult Vst3Effect::process(float* const* in, float* const* out, int32 frames, IParameterChanges* changes) {
    return processStereo(processor_, kSample32, in, out, frames, changes);
}

tresult Vst3Effect::process(double* const* in, double* const* out, int32 frames, IParameterChanges* changes) {
    return processStereo(processor_, kSample64, in, out, frames, changes);
}

}  // namespace mavrel::hosting

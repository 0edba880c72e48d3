#pragma once
// The objects a VST3 host hands a plug-in, and one effect driven through
// them:
//  - MemoryStream: an IBStream over bytes in memory (state save and restore),
//    optionally moving at most a few bytes per call, as some hosts' streams do;
//  - ParameterChanges: one block's incoming parameter points, fixed capacity;
//  - Vst3Effect: the processor class and its controller made through a
//    factory, initialized, connected, set up and processed as a host does.
// The host objects here are owned by the caller and outlive every call that
// receives them: their reference counts are not kept.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace mavrel::hosting {

class MemoryStream : public Steinberg::IBStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    // Each read or write moves at most this many bytes (0: no limit).
    void setStep(Steinberg::int32 step) { step_ = step; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }
    void rewind() { position_ = 0; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t position_ = 0;
    Steinberg::int32 step_ = 0;
};

class ParamQueue : public Steinberg::Vst::IParamValueQueue {
public:
    static constexpr int kCapacity = 256;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count_; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    void reset(Steinberg::Vst::ParamID id) {
        id_ = id;
        count_ = 0;
    }

private:
    Steinberg::Vst::ParamID id_ = 0;
    Steinberg::int32 count_ = 0;
    Steinberg::int32 offsets_[kCapacity] = {};
    Steinberg::Vst::ParamValue values_[kCapacity] = {};
};

class ParameterChanges : public Steinberg::Vst::IParameterChanges {
public:
    static constexpr int kCapacity = 4;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return count_; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    // One point, in the queue of that ID (made if new).
    void add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value);
    void clear() { count_ = 0; }

private:
    ParamQueue queues_[kCapacity];
    Steinberg::int32 count_ = 0;
};

class Vst3Effect {
public:
    // The first "Audio Module Class" of the factory and the controller it
    // names, both initialized (with `context`, the host's application, which
    // must outlive the effect; null: none) and connected, the controller
    // given the component's state. Null with a reason on failure.
    static std::unique_ptr<Vst3Effect> create(Steinberg::IPluginFactory* factory, std::string& error,
                                              Steinberg::FUnknown* context = nullptr);
    ~Vst3Effect();  // stops processing, deactivates, disconnects, terminates, releases

    Vst3Effect(const Vst3Effect&) = delete;
    Vst3Effect& operator=(const Vst3Effect&) = delete;

    Steinberg::Vst::IComponent* component() const { return component_; }
    Steinberg::Vst::IAudioProcessor* processor() const { return processor_; }
    Steinberg::Vst::IEditController* controller() const { return controller_; }

    // Stereo arrangement, the main buses, setupProcessing, active and
    // processing. False with a reason when the plug-in refuses a step.
    bool start(double sampleRate, Steinberg::int32 maxFrames, Steinberg::int32 sampleSize, std::string& error);

    // One block on the main stereo buses (two channel pointers each way).
    Steinberg::tresult process(float* const* in, float* const* out, Steinberg::int32 frames,
                               Steinberg::Vst::IParameterChanges* changes = nullptr);
    Steinberg::tresult process(double* const* in, double* const* out, Steinberg::int32 frames,
                               Steinberg::Vst::IParameterChanges* changes = nullptr);

private:
    Vst3Effect() = default;

    Steinberg::Vst::IComponent* component_ = nullptr;
    Steinberg::Vst::IAudioProcessor* processor_ = nullptr;
    Steinberg::Vst::IEditController* controller_ = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint_ = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    Steinberg::int32 sampleSize_ = Steinberg::Vst::kSample32;
};

}  // namespace mavrel::hosting

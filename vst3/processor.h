#pragma once
// The VST3 audio processor: stereo in, stereo out, 32- or 64-bit samples,
// run by the engine's stereo processor; the parameters arrive through the
// parameter queues and are applied sample-accurately; the state is the chunk.
//
// It needs no preparation: every call is answered in any order and at any
// time, before initialize and after terminate too. Processing uses the rate
// of the last accepted setupProcessing (44100 Hz until then), whether or not
// the host has activated the component. The brackets above each function give
// the thread and state the interface calls it in ([main-thread & !active],
// [audio-thread & active & processing]); it answers outside them too.

#include <atomic>

#include "core/parameter_store.h"
#include "core/sample_rate.h"
#include "engine/stereo_processor.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "vst3/ref_count.h"

namespace mavrel::vst3 {

class MavrelProcessor final : public Steinberg::Vst::IComponent,
                              public Steinberg::Vst::IAudioProcessor,
                              public Steinberg::Vst::IConnectionPoint {
public:
    MavrelProcessor() = default;

    // FUnknown
    // [thread-safe]
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    // [thread-safe]
    Steinberg::uint32 PLUGIN_API addRef() override;
    // [thread-safe]
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase
    // [main-thread]
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    // [main-thread]
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    // [main-thread & !initialized]
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    // [main-thread & initialized]
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    // [main-thread & initialized]
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    // [main-thread & initialized]
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    // [main-thread & initialized & !active]
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    // [main-thread & initialized]
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // IAudioProcessor
    // [main-thread & initialized & !active]
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    // [main-thread & initialized]
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    // [main-thread & initialized]
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    // [main-thread & initialized]
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    // [main-thread & initialized & !active]
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    // [main-thread or audio-thread & active]
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    // [audio-thread & active & processing]
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    // [main-thread & initialized]
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IConnectionPoint: the controller's value messages (vst3/value_message.h)
    // go into the saved state; other messages are not read.
    // [main-thread]
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

private:
    ~MavrelProcessor() = default;  // through release() only

    // Each parameter's queue in this block's changes (the first one the host
    // sent for its ID), by table row; null where there is none.
    struct Queues {
        Steinberg::Vst::IParamValueQueue* byRow[kParameterCount];
    };

    template <typename Sample>
    void processBlock(Sample* const* in, Sample* const* out, Steinberg::int32 frames, const Queues& queues);
    template <typename Sample>
    bool processStereo(Steinberg::Vst::ProcessData& data, Steinberg::int32 frames, const Queues& queues);

    RefCount refs_;
    // What the audio runs with: the restored state and the parameter points.
    mavrel::ParameterStore parameters_;
    // What getState writes: the last value accepted from either side, a
    // restored state, a block's points or the controller's message. The
    // audio does not follow the messages (the host's points bring each value
    // at its sample), so automation stays sample-accurate.
    mavrel::ParameterStore savedValues_;
    mavrel::StereoProcessor processor_;
    std::atomic<double> sampleRate_{kDefaultSampleRate};
    static_assert(std::atomic<double>::is_always_lock_free, "the sample rate is read on the audio thread");
};

}  // namespace mavrel::vst3

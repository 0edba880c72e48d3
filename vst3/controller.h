#pragma once
// The VST3 edit controller: the rows of the core's parameter table ("Freq" is
// ID 0; normalized value = plain value, 0 to 1; the row's default, step count
// and automatable flag) with the effect's display text, and no editor. It
// keeps its own copy of the values, which follow the component's state
// through setComponentState with the chunk's bounding, and sends every value
// it accepts to the processor it is connected to (vst3/value_message.h), so
// the state a host saves next holds it.
//
// The brackets above each function give the thread and state the interface
// calls it in.

#include "core/parameter_store.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "vst3/ref_count.h"

namespace mavrel::vst3 {

class MavrelController final : public Steinberg::Vst::IEditController, public Steinberg::Vst::IConnectionPoint {
public:
    MavrelController() = default;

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

    // IEditController
    // [main-thread]
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    // [main-thread]
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    // [main-thread]
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue valueNormalized) override;
    // [main-thread]
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plainValue) override;
    // [main-thread]
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    // [main-thread]
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IConnectionPoint: the peer (the processor, or the host's proxy of it)
    // receives the value messages; messages to the controller are not read.
    // [main-thread]
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

private:
    ~MavrelController();  // through release() only

    // [main-thread] The value message for the peer, if connected.
    void sendToProcessor(Steinberg::Vst::ParamID id, float value);

    RefCount refs_;
    mavrel::ParameterStore parameters_;
    // The host's application from initialize and the connected peer, each
    // holding a reference. Written by initialize, terminate, connect and
    // disconnect, which the interface's rules keep on the UI thread, as
    // the calls that send are.
    Steinberg::Vst::IHostApplication* host_ = nullptr;
    Steinberg::Vst::IConnectionPoint* peer_ = nullptr;
};

}  // namespace mavrel::vst3

#pragma once
// The module's one factory: two classes, the audio processor and its edit
// controller. It is a static object that lives as long as the module is
// loaded; references to it are not counted (addRef and release answer 1), so
// any number of GetPluginFactory calls from any threads are safe.

#include "pluginterfaces/base/ipluginbase.h"

namespace mavrel::vst3 {

class MavrelFactory final : public Steinberg::IPluginFactory3 {
public:
    // FUnknown
    // [thread-safe]
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    // [thread-safe]
    Steinberg::uint32 PLUGIN_API addRef() override;
    // [thread-safe]
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginFactory
    // [thread-safe]
    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    // [thread-safe]
    Steinberg::int32 PLUGIN_API countClasses() override;
    // [thread-safe]
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    // [thread-safe]
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    // IPluginFactory2
    // [thread-safe]
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    // IPluginFactory3
    // [thread-safe]
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    // [main-thread]
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;
};

// The module's factory.
Steinberg::IPluginFactory* acquireFactory();

}  // namespace mavrel::vst3

#pragma once
// The application object a VST3 host passes to initialize: its name, and the
// messages and attribute lists a plug-in's parts ask it for to talk to each
// other (IHostApplication::createInstance). Owned by the caller and kept
// until every part that was given it has been terminated; the messages it
// makes are reference counted and go with their last release.

#include <atomic>

#include "pluginterfaces/vst/ivsthostapplication.h"

namespace mavrel::hosting {

class HostApplication : public Steinberg::Vst::IHostApplication {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

    // How many messages the plug-in has had made so far.
    int messagesMade() const { return messagesMade_.load(); }

private:
    std::atomic<int> messagesMade_{0};
};

}  // namespace mavrel::hosting

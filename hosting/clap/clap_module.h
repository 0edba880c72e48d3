#pragma once
// Host side of a CLAP plug-in: load a .clap file by path, initialise its
// entry, make instances through its factory and drive them as a host does.
// Used by the conformance host and the tools.
//
//   auto module = mavrel::hosting::ClapModule::load(path, error);
//   auto plugin = module->create(module->descriptor(0)->id);
//   plugin->activate(48000.0, 1, 4096);
//   plugin->startProcessing();
//   plugin->process(inputs, outputs, frames, events);
//
// Instances must be destroyed before their module.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosting/shared_library.h"
#include "sdk/clap/abi.h"

namespace mavrel::hosting {

// A host record answering no extension; its version is the interface's
// unless given.
clap_abi::Host makeClapHost(clap_abi::Version version = clap_abi::kVersion);

// An input event list over parameter value events held by the host.
class ClapEventList {
public:
    ClapEventList();
    ClapEventList(const ClapEventList&) = delete;
    ClapEventList& operator=(const ClapEventList&) = delete;

    void addParamValue(std::uint32_t time, std::uint32_t paramId, double value);
    void clear() { events_.clear(); }
    const clap_abi::InputEvents* list() const { return &list_; }

private:
    static std::uint32_t CLAP_CALL size(const clap_abi::InputEvents* list);
    static const clap_abi::EventHeader* CLAP_CALL get(const clap_abi::InputEvents* list,
                                                      std::uint32_t index);

    std::vector<clap_abi::ParamValueEvent> events_;
    clap_abi::InputEvents list_;
};

class ClapInstance;

class ClapModule {
public:
    // Loads the file and calls its entry's init; null with a reason in
    // `error` when the file, its entry or its factory is missing.
    static std::unique_ptr<ClapModule> load(const std::string& path, std::string& error);
    ~ClapModule();  // calls deinit, then unloads

    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const clap_abi::PluginEntry& entry() const { return *entry_; }
    const clap_abi::PluginFactory& factory() const { return *factory_; }
    std::uint32_t pluginCount() const;
    const clap_abi::PluginDescriptor* descriptor(std::uint32_t index) const;

    // An instance after the plug-in's init, or null when creating or init
    // fails.
    std::unique_ptr<ClapInstance> create(const char* pluginId,
                                         const clap_abi::Host* host = nullptr) const;

private:
    ClapModule(std::unique_ptr<SharedLibrary> library, const clap_abi::PluginEntry* entry,
               const clap_abi::PluginFactory* factory)
        : library_(std::move(library)), entry_(entry), factory_(factory) {}

    std::unique_ptr<SharedLibrary> library_;
    const clap_abi::PluginEntry* entry_;
    const clap_abi::PluginFactory* factory_;
};

class ClapInstance {
public:
    ClapInstance(const clap_abi::Plugin* plugin, std::unique_ptr<clap_abi::Host> ownHost);
    ~ClapInstance();  // stops, deactivates and destroys the plug-in

    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    const clap_abi::Plugin* plugin() const { return plugin_; }
    template <typename Extension>
    const Extension* extension(const char* id) const {
        return static_cast<const Extension*>(plugin_->getExtension(plugin_, id));
    }

    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();

    // One stereo block in place or not (inputs and outputs: two channel
    // pointers each), with the given events.
    std::int32_t process(float* const* inputs, float* const* outputs, std::uint32_t frames,
                         const ClapEventList* events = nullptr);
    std::int32_t process(double* const* inputs, double* const* outputs, std::uint32_t frames,
                         const ClapEventList* events = nullptr);

    bool setParamNow(double value);  // through params.flush
    double paramValue();             // NaN when not answered
    // The state through clap.state, in one piece; empty when saving fails.
    std::vector<unsigned char> saveState();
    bool loadState(const std::vector<unsigned char>& bytes);

private:
    const clap_abi::Plugin* plugin_;
    std::unique_ptr<clap_abi::Host> ownHost_;
    bool active_ = false;
    bool processing_ = false;
};

}  // namespace mavrel::hosting

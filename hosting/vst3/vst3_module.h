#pragma once
// Host side of a VST3 plug-in: load a bundle by path as a host does, call the
// platform's module entry (ModuleEntry on Linux, InitDll on Windows), reach
// the factory through GetPluginFactory, and at the end call the module exit
// and unload.
//
//   auto module = mavrel::hosting::Vst3Module::load("build/vst3/Mavrel.vst3", error);
//   Steinberg::IPluginFactory* factory = module->factory();
//
// Objects made through the factory must be released before the module.

#include <memory>
#include <string>

#include "hosting/shared_library.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace mavrel::hosting {

// The binary of a bundle for this platform: BUNDLE/Contents/<arch>/<name>.so
// (Linux) or .vst3 (Windows), <name> being the bundle's name without
// ".vst3". A path that is not a folder is taken as the binary itself.
std::string vst3BinaryPath(const std::string& bundle);

class Vst3Module {
public:
    // The loaded module with its factory, or null with a reason in `error`.
    static std::unique_ptr<Vst3Module> load(const std::string& bundle, std::string& error);
    ~Vst3Module();  // releases the factory, calls the module exit, unloads

    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    Steinberg::IPluginFactory* factory() const { return factory_; }
    // The export of that name, or null.
    void* findSymbol(const char* name) const;
    const std::string& binaryPath() const { return library_->path(); }

private:
    explicit Vst3Module(std::unique_ptr<SharedLibrary> library) : library_(std::move(library)) {}

    std::unique_ptr<SharedLibrary> library_;
    Steinberg::IPluginFactory* factory_ = nullptr;
    bool entered_ = false;
};

}  // namespace mavrel::hosting

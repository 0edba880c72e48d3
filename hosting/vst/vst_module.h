#pragma once
// Host side of a VST 2.4 plug-in: load a module by path as a host does
// (dlopen / LoadLibrary), find its entry, make instances through it and drive
// them through the AEffect record. Used by the conformance host and the tools.
//
//   auto module = mavrel::hosting::VstModule::load(path, error);
//   auto plugin = mavrel::hosting::VstInstance::create(module->entry());
//   plugin->setSampleRate(48000.0f);
//   plugin->resume();
//   plugin->processDoubleReplacing(inputs, outputs, frames);
//
// Instances must be closed (or destroyed) before their module.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosting/shared_library.h"
#include "sdk/vst2/aeffect.h"

namespace mavrel::hosting {

// A plain host's answers: its VST version (2400) to audioMasterVersion, 0 to
// every other request.
VstIntPtr VSTCALLBACK defaultHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                          float opt);

class VstModule {
public:
    // The loaded module, or null with a reason in `error`.
    static std::unique_ptr<VstModule> load(const std::string& path, std::string& error);
    ~VstModule();  // unloads the module

    VstModule(const VstModule&) = delete;
    VstModule& operator=(const VstModule&) = delete;

    // The export of that name, or null when there is none.
    VstPluginEntryProc findEntry(const char* name) const;
    // "VSTPluginMain", or the older "main" when a module has only that.
    VstPluginEntryProc entry() const;
    const std::string& path() const { return library_->path(); }

private:
    explicit VstModule(std::unique_ptr<SharedLibrary> library) : library_(std::move(library)) {}

    std::unique_ptr<SharedLibrary> library_;
};

class VstInstance {
public:
    // Calls the entry with the host callback. Null when the entry refuses
    // (returns null) or hands back something that is not a VST 2 record.
    static std::unique_ptr<VstInstance> create(VstPluginEntryProc entry,
                                               audioMasterCallback host = defaultHostCallback);
    // Takes over an open record; the destructor closes it.
    explicit VstInstance(AEffect* effect) : effect_(effect) {}
    ~VstInstance();

    VstInstance(const VstInstance&) = delete;
    VstInstance& operator=(const VstInstance&) = delete;

    AEffect* effect() const { return effect_; }
    bool isOpen() const { return effect_ != nullptr; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    // effClose; the record is gone afterwards. Answers the plug-in's answer.
    VstIntPtr close();

    void open() { dispatch(effOpen); }
    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(VstInt32 frames) { dispatch(effSetBlockSize, 0, frames); }
    void resume() { dispatch(effMainsChanged, 0, 1); }
    void suspend() { dispatch(effMainsChanged, 0, 0); }

    void setParameter(VstInt32 index, float value);
    float getParameter(VstInt32 index);
    void processReplacing(float** inputs, float** outputs, VstInt32 frames);
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames);

    // The plug-in's state chunk, copied out (empty if it gives none).
    std::vector<unsigned char> getChunk(bool isPreset = false);
    VstIntPtr setChunk(const void* data, VstInt32 size, bool isPreset = false);

    // Texts read into buffers with room to spare past the interface's sizes;
    // empty if not answered.
    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::string programName();
    std::string parameterName(VstInt32 index);
    std::string parameterLabel(VstInt32 index);
    std::string parameterDisplay(VstInt32 index);

private:
    std::string readText(VstInt32 opcode, VstInt32 index, std::size_t limit);

    AEffect* effect_;
};

}  // namespace mavrel::hosting

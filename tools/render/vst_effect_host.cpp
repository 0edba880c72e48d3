// The VST 2.4 path: the module loaded by path, one instance from its entry,
// driven through the AEffect record like any host.

#include "tools/render/effect_host.h"

#include "hosting/vst/vst_module.h"

namespace mavrel::render {

namespace {

class VstEffectHost : public EffectHost {
public:
    VstEffectHost(std::unique_ptr<hosting::VstModule> module, std::unique_ptr<hosting::VstInstance> instance)
        : module_(std::move(module)), instance_(std::move(instance)) {}

    ~VstEffectHost() override {
        if (started_) instance_->suspend();
        instance_.reset();  // closed before its module is unloaded
    }

    int fixedChannels() const override { return 2; }
    bool canProcessDouble() const override {
        const AEffect* e = instance_->effect();
        return (e->flags & effFlagsCanDoubleReplacing) != 0 && e->processDoubleReplacing != nullptr;
    }

    bool start(double sampleRate, int channels, int maxFrames, std::string& error) override {
        if (channels != 2) {
            error = "the VST plug-in processes a stereo pair only";
            return false;
        }
        instance_->open();
        instance_->setSampleRate(static_cast<float>(sampleRate));
        instance_->setBlockSize(maxFrames);
        instance_->resume();
        started_ = true;
        return true;
    }

    // The row's ID is the VST parameter index.
    void setParameter(std::uint32_t id, float value) override { instance_->setParameter(static_cast<int>(id), value); }

    bool process(float* const* in, float* const* out, int frames, std::string&) override {
        instance_->processReplacing(const_cast<float**>(in), const_cast<float**>(out), frames);
        return true;
    }
    bool process(double* const* in, double* const* out, int frames, std::string&) override {
        instance_->processDoubleReplacing(const_cast<double**>(in), const_cast<double**>(out), frames);
        return true;
    }

private:
    std::unique_ptr<hosting::VstModule> module_;
    std::unique_ptr<hosting::VstInstance> instance_;
    bool started_ = false;
};

}  // namespace

// The open of the "vst" row (formats.cpp declares it there).
std::unique_ptr<EffectHost> openVstHost(const std::string& path, std::string& error) {
    std::string reason;
    std::unique_ptr<hosting::VstModule> module = hosting::VstModule::load(path, reason);
    if (!module) {
        error = "cannot load the VST plug-in '" + path + "': " + reason;
        return nullptr;
    }
    const VstPluginEntryProc entry = module->entry();
    if (entry == nullptr) {
        error = "'" + path + "' is not a VST plug-in: it has no VSTPluginMain entry";
        return nullptr;
    }
    std::unique_ptr<hosting::VstInstance> instance = hosting::VstInstance::create(entry);
    if (!instance) {
        error = "the VST plug-in '" + path + "' made no instance: its entry returned null or no VST record";
        return nullptr;
    }
    const AEffect* e = instance->effect();
    // Exactly two channel pointers go each way: a module wanting more would
    // read or write past them.
    if (e->numInputs != 2 || e->numOutputs != 2) {
        error = "the VST plug-in '" + path + "' has " + std::to_string(e->numInputs) + " inputs and " +
                std::to_string(e->numOutputs) + " outputs; mavrel-render drives stereo effects only";
        return nullptr;
    }
    if ((e->flags & effFlagsCanReplacing) == 0 || e->processReplacing == nullptr) {
        error = "the VST plug-in '" + path + "' has no replacing process call";
        return nullptr;
    }
    return std::make_unique<VstEffectHost>(std::move(module), std::move(instance));
}

}  // namespace mavrel::render

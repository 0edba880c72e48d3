// The CLAP path: the file loaded by path, its entry initialised, one instance
// from its factory's first plug-in, activated and processing like in any host.

#include "tools/render/effect_host.h"

#include "hosting/clap/clap_module.h"

namespace mavrel::render {

namespace {

// Runs one CLAP plug-in instance behind the EffectHost interface, on a stereo pair in float or
// double. openClapHost loads the module, makes the instance and checks its main ports before a
// host exists, so the methods here take those facts as given. start must succeed before process is
// called. Parameter changes collect in an event list between blocks, and the next process call of
// either sample type hands that list over once.
class ClapEffectHost : public EffectHost {
public:
    ClapEffectHost(std::unique_ptr<hosting::ClapModule> module, std::unique_ptr<hosting::ClapInstance> instance)
        : module_(std::move(module)), instance_(std::move(instance)) {}

    ~ClapEffectHost() override {
        instance_.reset();  // destroyed before its module is unloaded
    }

    int fixedChannels() const override { return 2; }
    // No query is needed: openClapHost turns away a plug-in whose main input port lacks the 64-bit
    // flag.
    bool canProcessDouble() const override { return true; }

    bool start(double sampleRate, int channels, int maxFrames, std::string& error) override {
        if (channels != 2) {
            error = "the CLAP plug-in processes a stereo pair only";
            return false;
        }
        // Blocks may hold 1 to maxFrames frames after this. Processing starts only if activation
        // succeeded.
        if (!instance_->activate(sampleRate, 1, static_cast<std::uint32_t>(maxFrames)) ||
            !instance_->startProcessing()) {
            error = "the CLAP plug-in refused to start at " + std::to_string(sampleRate) + " Hz";
            return false;
        }
        return true;
    }

    // Between blocks, as an event at the next block's first frame, for the
    // row's ID.
    void setParameter(std::uint32_t id, float value) override {
        // The list is emptied here, not in takeEvents, because process still reads it through the
        // returned pointer. Two changes before a block both stay in the list; the first change
        // after that block clears them and starts anew.
        if (!pending_) events_.clear();
        events_.addParamValue(0, id, static_cast<double>(value));
        pending_ = true;
    }

    bool process(float* const* in, float* const* out, int frames, std::string& error) override {
        return answer(instance_->process(in, out, static_cast<std::uint32_t>(frames), takeEvents()), error);
    }
    bool process(double* const* in, double* const* out, int frames, std::string& error) override {
        return answer(instance_->process(in, out, static_cast<std::uint32_t>(frames), takeEvents()), error);
    }

private:
    const hosting::ClapEventList* takeEvents() {
        if (!pending_) return nullptr;
        // Lowering the flag keeps the same events from being sent again with the following block,
        // even if this one fails.
        pending_ = false;
        return &events_;
    }

    static bool answer(std::int32_t status, std::string& error) {
        // Every status other than the error one counts as success.
        if (status != clap_abi::kProcessError) return true;
        error = "the CLAP plug-in reported a processing error";
        return false;
    }

    // Declared before instance_, so member destruction also releases the module last.
    std::unique_ptr<hosting::ClapModule> module_;
    std::unique_ptr<hosting::ClapInstance> instance_;
    hosting::ClapEventList events_;
    bool pending_ = false;
};

}  // namespace

// The open of the "clap" row (formats.cpp declares it there).
std::unique_ptr<EffectHost> openClapHost(const std::string& path, std::string& error) {
    std::string reason;
    std::unique_ptr<hosting::ClapModule> module = hosting::ClapModule::load(path, reason);
    if (!module) {
        error = "cannot load the CLAP plug-in '" + path + "': " + reason;
        return nullptr;
    }
    const clap_abi::PluginDescriptor* descriptor = module->descriptor(0);
    if (descriptor == nullptr || descriptor->id == nullptr) {
        error = "the CLAP file '" + path + "' offers no plug-in";
        return nullptr;
    }
    // Declared after module, so each early return below destroys the instance while its module is
    // still loaded.
    std::unique_ptr<hosting::ClapInstance> instance = module->create(descriptor->id);
    if (!instance) {
        error = "the CLAP plug-in '" + path + "' made no instance";
        return nullptr;
    }
    const auto* ports = instance->extension<clap_abi::PluginAudioPorts>(clap_abi::kExtAudioPorts);
    clap_abi::AudioPortInfo in{};
    clap_abi::AudioPortInfo out{};
    if (ports == nullptr || !ports->get(instance->plugin(), 0, true, &in) ||
        !ports->get(instance->plugin(), 0, false, &out) || in.channelCount != 2 || out.channelCount != 2 ||
        (in.flags & clap_abi::kAudioPortSupports64Bits) == 0) {
        error = "the CLAP plug-in '" + path +
                "' has no stereo main ports with 64-bit support; mavrel-render drives Mavrel only";
        return nullptr;
    }
    return std::make_unique<ClapEffectHost>(std::move(module), std::move(instance));
}

}  // namespace mavrel::render

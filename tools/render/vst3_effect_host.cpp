// The VST3 path: the bundle loaded by path, its module entered, the audio
// processor and its controller made through the factory, set up, activated
// and processing like in any host.

#include "tools/render/effect_host.h"

#include "hosting/vst3/host_objects.h"
#include "hosting/vst3/vst3_module.h"

namespace mavrel::render {

namespace {

using Steinberg::kResultOk;

// Every row gets its queue in one block's changes.
static_assert(kParameterCount <= static_cast<std::size_t>(hosting::ParameterChanges::kCapacity),
              "the host's parameter changes hold a queue for every row");

class Vst3EffectHost : public EffectHost {
public:
    Vst3EffectHost(std::unique_ptr<hosting::Vst3Module> module, std::unique_ptr<hosting::Vst3Effect> effect)
        : module_(std::move(module)), effect_(std::move(effect)) {}

    ~Vst3EffectHost() override {
        effect_.reset();  // released before its module is unloaded
    }

    int fixedChannels() const override { return 2; }
    bool canProcessDouble() const override {
        return effect_->processor()->canProcessSampleSize(Steinberg::Vst::kSample64) == kResultOk;
    }

    bool start(double sampleRate, int channels, int maxFrames, std::string& error) override {
        if (channels != 2) {
            error = "the VST3 plug-in processes a stereo pair only";
            return false;
        }
        rate_ = sampleRate;
        maxFrames_ = maxFrames;
        return true;
    }

    // Between blocks, as a point at the next block's first frame, in the
    // queue of the row's ID (every range is 0 to 1, so the value is also the
    // normalized one).
    void setParameter(std::uint32_t id, float value) override {
        if (!pending_) changes_.clear();
        changes_.add(id, 0, static_cast<double>(value));
        pending_ = true;
    }

    bool process(float* const* in, float* const* out, int frames, std::string& error) override {
        if (!setUp(Steinberg::Vst::kSample32, error)) return false;
        return answer(effect_->process(in, out, frames, takeChanges()), error);
    }
    bool process(double* const* in, double* const* out, int frames, std::string& error) override {
        if (!setUp(Steinberg::Vst::kSample64, error)) return false;
        return answer(effect_->process(in, out, frames, takeChanges()), error);
    }

private:
    // The processing setup names the sample size, so it is made with the
    // first block, once.
    bool setUp(Steinberg::int32 sampleSize, std::string& error) {
        if (started_) return true;
        std::string reason;
        if (!effect_->start(rate_, maxFrames_, sampleSize, reason)) {
            error = "the VST3 plug-in refused to start at " + std::to_string(rate_) + " Hz: " + reason;
            return false;
        }
        started_ = true;
        return true;
    }

    Steinberg::Vst::IParameterChanges* takeChanges() {
        if (!pending_) return nullptr;
        pending_ = false;
        return &changes_;
    }

    static bool answer(Steinberg::tresult result, std::string& error) {
        if (result == kResultOk) return true;
        error = "the VST3 plug-in reported a processing error";
        return false;
    }

    std::unique_ptr<hosting::Vst3Module> module_;
    std::unique_ptr<hosting::Vst3Effect> effect_;
    hosting::ParameterChanges changes_;
    bool pending_ = false;
    bool started_ = false;
    double rate_ = 44100.0;
    int maxFrames_ = 0;
};

}  // namespace

// The open of the "vst3" row (formats.cpp declares it there). path is the
// bundle folder (Mavrel.vst3) or the binary inside it.
std::unique_ptr<EffectHost> openVst3Host(const std::string& path, std::string& error) {
    std::string reason;
    std::unique_ptr<hosting::Vst3Module> module = hosting::Vst3Module::load(path, reason);
    if (!module) {
        error = "cannot load the VST3 plug-in '" + path + "': " + reason;
        return nullptr;
    }
    std::unique_ptr<hosting::Vst3Effect> effect = hosting::Vst3Effect::create(module->factory(), reason);
    if (!effect) {
        error = "the VST3 plug-in '" + path + "' made no effect: " + reason;
        return nullptr;
    }
    return std::make_unique<Vst3EffectHost>(std::move(module), std::move(effect));
}

}  // namespace mavrel::render

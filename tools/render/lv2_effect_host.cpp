// The LV2 path: the bundle loaded by path through the shared LV2 loader, as
// LV2 hosts load one, and one instance of its plug-in run on the host's
// buffers.

#include "tools/render/effect_host.h"

#include <array>
#include <cstdint>
#include <vector>

#include "hosting/lv2/lv2_bundle.h"
#include "tools/render/quiet_stderr.h"

namespace mavrel::render {

namespace {

using hosting::Lv2Bundle;
using hosting::Lv2Instance;
using hosting::Lv2Port;

class Lv2EffectHost : public EffectHost {
public:
    Lv2EffectHost(std::unique_ptr<Lv2Bundle> bundle, std::string path)
        : bundle_(std::move(bundle)), path_(std::move(path)) {}

    ~Lv2EffectHost() override {
        if (instance_) lilv_instance_deactivate(instance_.get());
        instance_.reset();  // freed before the bundle that describes it
    }

    int fixedChannels() const override { return 2; }
    bool canProcessDouble() const override { return false; }

    // Checks the ports: two audio inputs, two audio outputs, a control input
    // for each row of the parameter table (found by the row's symbol), and
    // nothing but control ports besides.
    bool describe(std::string& error) {
        const std::vector<Lv2Port> ports = bundle_->ports();
        controls_.assign(ports.size(), 0.0f);
        rowPorts_.fill(kNoPort);
        for (const Lv2Port& port : ports) {
            if (port.kind == Lv2Port::Kind::Audio) {
                (port.input ? audioIn_ : audioOut_).push_back(port.index);
            } else if (port.kind == Lv2Port::Kind::Control) {
                if (port.hasDefault) controls_[port.index] = port.defaultValue;
                for (const ParameterInfo& row : kParameters) {
                    if (port.input && port.symbol == row.symbol) rowPorts_[row.id] = port.index;
                }
            } else {
                error = "the LV2 plug-in in '" + path_ + "' has port " + std::to_string(port.index) +
                        " of a kind mavrel-render does not drive (only audio and control ports)";
                return false;
            }
        }
        if (audioIn_.size() != 2 || audioOut_.size() != 2) {
            error = "the LV2 plug-in in '" + path_ + "' has " + std::to_string(audioIn_.size()) + " audio inputs and " +
                    std::to_string(audioOut_.size()) + " audio outputs; mavrel-render drives stereo effects only";
            return false;
        }
        for (const ParameterInfo& row : kParameters) {
            if (rowPorts_[row.id] == kNoPort) {
                error = "the LV2 plug-in in '" + path_ + "' has no \"" + row.symbol + "\" control input";
                return false;
            }
        }
        return true;
    }

    bool start(double sampleRate, int channels, int, std::string& error) override {
        if (channels != 2) {
            error = "the LV2 plug-in processes a stereo pair only";
            return false;
        }
        // The plug-in draws its noise seeds here, when it is made.
        {
            QuietStderr quiet;  // lilv's own note on a library that does not load
            instance_ = bundle_->instantiate(sampleRate);
        }
        if (!instance_) {
            error = "the LV2 plug-in in '" + path_ + "' made no instance (its library did not load, or it refused)";
            return false;
        }
        for (std::uint32_t i = 0; i < controls_.size(); ++i) {
            if (i != audioIn_[0] && i != audioIn_[1] && i != audioOut_[0] && i != audioOut_[1]) {
                lilv_instance_connect_port(instance_.get(), i, &controls_[i]);
            }
        }
        lilv_instance_activate(instance_.get());
        return true;
    }

    // The control port of the row's symbol, read at the next run.
    void setParameter(std::uint32_t id, float value) override {
        if (id < rowPorts_.size()) controls_[rowPorts_[id]] = value;
    }

    bool process(float* const* in, float* const* out, int frames, std::string&) override {
        LilvInstance* instance = instance_.get();
        lilv_instance_connect_port(instance, audioIn_[0], in[0]);
        lilv_instance_connect_port(instance, audioIn_[1], in[1]);
        lilv_instance_connect_port(instance, audioOut_[0], out[0]);
        lilv_instance_connect_port(instance, audioOut_[1], out[1]);
        lilv_instance_run(instance, static_cast<std::uint32_t>(frames));
        return true;
    }

    bool process(double* const*, double* const*, int, std::string& error) override {
        error = "the LV2 plug-in renders in single precision only";
        return false;
    }

private:
    static constexpr std::uint32_t kNoPort = 0xffffffffu;

    std::unique_ptr<Lv2Bundle> bundle_;
    std::string path_;
    Lv2Instance instance_;
    std::vector<std::uint32_t> audioIn_, audioOut_;
    std::vector<float> controls_;                            // one value per port; audio ports' entries unused
    std::array<std::uint32_t, kParameterCount> rowPorts_{};  // each row's control port, at its ID
};

}  // namespace

// The open of the "lv2" row (formats.cpp declares it there). path is the
// bundle folder (Mavrel.lv2); its one plug-in is loaded.
std::unique_ptr<EffectHost> openLv2Host(const std::string& path, std::string& error) {
    std::unique_ptr<Lv2Bundle> bundle;
    {
        // lilv reports Turtle it cannot parse on standard error; the loader's
        // one line says what the bundle lacks.
        QuietStderr quiet;
        bundle = Lv2Bundle::load(path, error);
    }
    if (!bundle) return nullptr;
    auto host = std::make_unique<Lv2EffectHost>(std::move(bundle), path);
    if (!host->describe(error)) return nullptr;
    return host;
}

}  // namespace mavrel::render

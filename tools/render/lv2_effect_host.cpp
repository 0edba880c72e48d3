// The LV2 path: the bundle loaded by path through lilv, as LV2 hosts load
// one, and one instance of its plug-in run on the host's buffers. Only that
// bundle is read (no LV2_PATH search), so the plug-in is the one named.

#include "tools/render/effect_host.h"

#if MAVREL_HAVE_LV2_HOSTING
#include <lilv/lilv.h>
#include <sys/stat.h>

#include "tools/render/quiet_stderr.h"

#include <cstdint>
#include <cstdlib>
#include <vector>
#endif

namespace mavrel::render {

#if MAVREL_HAVE_LV2_HOSTING
namespace {

constexpr const char* kFreqSymbol = "freq";

struct WorldDeleter {
    void operator()(LilvWorld* world) const { lilv_world_free(world); }
};
using World = std::unique_ptr<LilvWorld, WorldDeleter>;

struct NodeDeleter {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

struct InstanceDeleter {
    void operator()(LilvInstance* instance) const { lilv_instance_free(instance); }
};
using Instance = std::unique_ptr<LilvInstance, InstanceDeleter>;

class Lv2EffectHost : public EffectHost {
public:
    Lv2EffectHost(World world, const LilvPlugin* plugin, std::string path)
        : world_(std::move(world)), plugin_(plugin), path_(std::move(path)) {}

    ~Lv2EffectHost() override {
        if (instance_) lilv_instance_deactivate(instance_.get());
        instance_.reset();  // freed before the world that describes it
    }

    const char* formatName() const override { return "LV2"; }
    int fixedChannels() const override { return 2; }
    bool canProcessDouble() const override { return false; }

    // Checks the ports: two audio inputs, two audio outputs, a "freq" control
    // input, and nothing but control ports besides.
    bool describe(std::string& error) {
        Node audio(lilv_new_uri(world_.get(), LILV_URI_AUDIO_PORT));
        Node control(lilv_new_uri(world_.get(), LILV_URI_CONTROL_PORT));
        Node input(lilv_new_uri(world_.get(), LILV_URI_INPUT_PORT));
        const std::uint32_t count = lilv_plugin_get_num_ports(plugin_);
        controls_.assign(count, 0.0f);
        for (std::uint32_t i = 0; i < count; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
            const bool isInput = lilv_port_is_a(plugin_, port, input.get());
            if (lilv_port_is_a(plugin_, port, audio.get())) {
                (isInput ? audioIn_ : audioOut_).push_back(i);
            } else if (lilv_port_is_a(plugin_, port, control.get())) {
                LilvNode* def = nullptr;
                lilv_port_get_range(plugin_, port, &def, nullptr, nullptr);
                if (def != nullptr && lilv_node_is_float(def)) controls_[i] = lilv_node_as_float(def);
                lilv_node_free(def);
                const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
                if (isInput && symbol != nullptr && std::string(symbol) == kFreqSymbol) freqPort_ = i;
            } else {
                error = "the LV2 plug-in in '" + path_ + "' has port " + std::to_string(i) +
                        " of a kind mavrel-render does not drive (only audio and control ports)";
                return false;
            }
        }
        if (audioIn_.size() != 2 || audioOut_.size() != 2) {
            error = "the LV2 plug-in in '" + path_ + "' has " + std::to_string(audioIn_.size()) +
                    " audio inputs and " + std::to_string(audioOut_.size()) +
                    " audio outputs; mavrel-render drives stereo effects only";
            return false;
        }
        if (freqPort_ == kNoPort) {
            error = "the LV2 plug-in in '" + path_ + "' has no \"freq\" control input";
            return false;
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
            instance_.reset(lilv_plugin_instantiate(plugin_, sampleRate, nullptr));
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

    void setFreq(float freq) override { controls_[freqPort_] = freq; }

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

    World world_;
    const LilvPlugin* plugin_;
    std::string path_;
    Instance instance_;
    std::vector<std::uint32_t> audioIn_, audioOut_;
    std::vector<float> controls_;  // one value per port; audio ports' entries unused
    std::uint32_t freqPort_ = kNoPort;
};

}  // namespace

std::unique_ptr<EffectHost> openLv2Host(const std::string& path, std::string& error) {
    if (!checkModulePath(path, "LV2 bundle", error)) return nullptr;
    struct stat st;
    const std::string manifest = path + "/manifest.ttl";
    if (stat(manifest.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "'" + path + "' is not an LV2 bundle: it has no manifest.ttl";
        return nullptr;
    }
    char* absolute = realpath(path.c_str(), nullptr);
    if (absolute == nullptr) {
        error = "cannot load the LV2 bundle '" + path + "'";
        return nullptr;
    }
    const std::string directory = std::string(absolute) + "/";
    std::free(absolute);

    World world(lilv_world_new());
    if (!world) {
        error = "cannot load the LV2 bundle '" + path + "': lilv failed to start";
        return nullptr;
    }
    // lilv reports a Turtle it cannot parse on standard error, as it reads
    // each file (some only when a port is first asked for); what the bundle
    // then lacks is said here, in one line.
    QuietStderr quiet;
    {
        Node bundle(lilv_new_file_uri(world.get(), nullptr, directory.c_str()));
        lilv_world_load_bundle(world.get(), bundle.get());
    }
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world.get());
    if (lilv_plugins_size(plugins) != 1) {
        error = "the LV2 bundle '" + path + "' describes " + std::to_string(lilv_plugins_size(plugins)) +
                " plug-ins; mavrel-render wants exactly one";
        return nullptr;
    }
    const LilvPlugin* plugin = lilv_plugins_get(plugins, lilv_plugins_begin(plugins));
    if (!lilv_plugin_verify(plugin)) {
        error = "the LV2 bundle '" + path +
                "' does not describe its plug-in whole (a Turtle file that does not parse, or no name, type or library)";
        return nullptr;
    }
    char* library = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
    const bool libraryThere = library != nullptr && stat(library, &st) == 0 && S_ISREG(st.st_mode);
    const std::string libraryName = library != nullptr ? library : "";
    lilv_free(library);
    if (!libraryThere) {
        error = "the LV2 bundle '" + path + "' lacks the plug-in's library '" + libraryName + "'";
        return nullptr;
    }
    auto host = std::make_unique<Lv2EffectHost>(std::move(world), plugin, path);
    if (!host->describe(error)) return nullptr;
    return host;
}

#else

std::unique_ptr<EffectHost> openLv2Host(const std::string& path, std::string& error) {
    (void)path;
    error = "--format lv2 is not available in this build (no LV2 host support)";
    return nullptr;
}

#endif

}  // namespace mavrel::render

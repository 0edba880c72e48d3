/*
 * Loads a single LV2 bundle through lilv and lists the ports of its plug-in. Loading goes from
 * cheap file checks to parsing, then to the plug-in count, its description and its library, and
 * stops at the first failure with a message. The lilv world owns what is read from the bundle, so
 * the plug-in pointer lives only as long as the world.
 */
#include "hosting/lv2/lv2_bundle.h"

#include <sys/stat.h>

#include <cstdlib>

namespace mavrel::hosting {
namespace {

bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::unique_ptr<Lv2Bundle> Lv2Bundle::load(const std::string& path, std::string& error) {
    if (!isRegularFile(path + "/manifest.ttl")) {
        error = "'" + path + "' is not an LV2 bundle: it has no manifest.ttl";
        return nullptr;
    }
    // lilv needs a bundle URI that is absolute and ends in a slash, so the path is resolved here
    // and the slash added below. realpath allocates the result, hence the free.
    char* absolute = realpath(path.c_str(), nullptr);
    if (absolute == nullptr) {
        error = "cannot load the LV2 bundle '" + path + "'";
        return nullptr;
    }
    const std::string directory = std::string(absolute) + "/";
    std::free(absolute);

    LilvWorld* world = lilv_world_new();
    if (world == nullptr) {
        error = "cannot load the LV2 bundle '" + path + "': lilv failed to start";
        return nullptr;
    }
    // From here the bundle owns the world, so each early return below frees it.
    std::unique_ptr<Lv2Bundle> bundle(new Lv2Bundle(world));
    {
        // Freed here, while the world it belongs to still stands.
        Lv2Node uri(lilv_new_file_uri(world, nullptr, directory.c_str()));
        lilv_world_load_bundle(world, uri.get());
    }
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    if (lilv_plugins_size(plugins) != 1) {
        error = "the LV2 bundle '" + path + "' describes " + std::to_string(lilv_plugins_size(plugins)) +
                " plug-ins, not one";
        return nullptr;
    }
    bundle->plugin_ = lilv_plugins_get(plugins, lilv_plugins_begin(plugins));
    if (!lilv_plugin_verify(bundle->plugin_)) {
        error =
            "the LV2 bundle '" + path +
            "' does not describe its plug-in whole (a Turtle file that does not parse, or no name, type or library)";
        return nullptr;
    }
    // The library URI node belongs to lilv and is not freed, but the parsed path is. A URI that is
    // not a file gives null, which becomes an empty path and fails the check below.
    char* library = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(bundle->plugin_)), nullptr);
    const std::string libraryPath = library != nullptr ? library : "";
    lilv_free(library);
    if (!isRegularFile(libraryPath)) {
        // Only the last path component is named: "/x/a.so" is reported as "a.so".
        const std::size_t slash = libraryPath.find_last_of('/');
        error = "the LV2 bundle '" + path + "' lacks the plug-in's library '" +
                (slash == std::string::npos ? libraryPath : libraryPath.substr(slash + 1)) + "'";
        return nullptr;
    }
    return bundle;
}

Lv2Bundle::~Lv2Bundle() { lilv_world_free(world_); }

std::vector<Lv2Port> Lv2Bundle::ports() const {
    Lv2Node audio = uri(LILV_URI_AUDIO_PORT), control = uri(LILV_URI_CONTROL_PORT), input = uri(LILV_URI_INPUT_PORT);
    std::vector<Lv2Port> ports;
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin_);
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        Lv2Port p;
        p.index = i;
        p.input = lilv_port_is_a(plugin_, port, input.get());
        // Audio is tested first, so a port of both types counts as Audio.
        p.kind = lilv_port_is_a(plugin_, port, audio.get())     ? Lv2Port::Kind::Audio
                 : lilv_port_is_a(plugin_, port, control.get()) ? Lv2Port::Kind::Control
                                                                : Lv2Port::Kind::Other;
        const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        p.symbol = symbol != nullptr ? symbol : "";
        LilvNode* def = nullptr;
        // lilv allocates the default node for the caller, so owned frees it on each pass; the null
        // arguments skip the minimum and maximum.
        lilv_port_get_range(plugin_, port, &def, nullptr, nullptr);
        Lv2Node owned(def);
        // A default written as the integer 1 is not a float node and leaves hasDefault false,
        // while 1.0 sets it.
        if (def != nullptr && lilv_node_is_float(def)) {
            p.hasDefault = true;
            p.defaultValue = lilv_node_as_float(def);
        }
        ports.push_back(std::move(p));
    }
    return ports;
}

}  // namespace mavrel::hosting

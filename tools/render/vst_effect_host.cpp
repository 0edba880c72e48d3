#include "tools/render/effect_host.h"

namespace mavrel::render {

std::string defaultVstPlugin() {
#ifdef MAVREL_DEFAULT_VST_PLUGIN
    return MAVREL_DEFAULT_VST_PLUGIN;
#else
    return {};
#endif
}

std::unique_ptr<EffectHost> openVstHost(const std::string& path, std::string& error) {
    (void)path;
    error = "VST hosting is not available in this build";
    return nullptr;
}

}  // namespace mavrel::render

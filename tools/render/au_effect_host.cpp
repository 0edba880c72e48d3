#include "tools/render/effect_host.h"

namespace mavrel::render {

std::string defaultAuPlugin() {
#ifdef MAVREL_DEFAULT_AU_PLUGIN
    return MAVREL_DEFAULT_AU_PLUGIN;
#else
    return {};
#endif
}

std::unique_ptr<EffectHost> openAuHost(const std::string& path, std::string& error) {
    (void)path;
    error = "--format au is not available in this build (no Audio Unit host support)";
    return nullptr;
}

}  // namespace mavrel::render

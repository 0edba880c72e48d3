#include "tools/render/effect_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace mavrel::render {

std::string defaultVstPlugin() {
#ifdef MAVREL_DEFAULT_VST_PLUGIN
    return MAVREL_DEFAULT_VST_PLUGIN;
#else
    return {};
#endif
}

std::string defaultAuPlugin() {
#ifdef MAVREL_DEFAULT_AU_PLUGIN
    return MAVREL_DEFAULT_AU_PLUGIN;
#else
    return {};
#endif
}

std::string defaultLv2Plugin() {
#ifdef MAVREL_DEFAULT_LV2_PLUGIN
    return MAVREL_DEFAULT_LV2_PLUGIN;
#else
    return {};
#endif
}

std::string defaultClapPlugin() {
#ifdef MAVREL_DEFAULT_CLAP_PLUGIN
    return MAVREL_DEFAULT_CLAP_PLUGIN;
#else
    return {};
#endif
}

std::string defaultVst3Plugin() {
#ifdef MAVREL_DEFAULT_VST3_PLUGIN
    return MAVREL_DEFAULT_VST3_PLUGIN;
#else
    return {};
#endif
}

bool checkModulePath(const std::string& path, const char* kind, std::string& error) {
    if (path.empty()) {
        error = std::string("this build has no ") + kind + "; give one with --plugin PATH";
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = std::string("cannot load the ") + kind + " '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace mavrel::render

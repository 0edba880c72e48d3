#include "tools/render/effect_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mavrel::render {

namespace {

// The first of the ':'-separated places, relative to this program's own
// folder, that exists: an installed renderer uses the plug-ins installed
// beside it (see cmake/Install.cmake). Empty when there is none.
[[maybe_unused]] std::string installedModule(const std::string& places) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, static_cast<size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    size_t start = 0;
    while (start <= places.size()) {
        size_t end = places.find(':', start);
        if (end == std::string::npos) end = places.size();
        const std::string path = folder + places.substr(start, end - start);
        if (end > start) {
            if (char* found = realpath(path.c_str(), nullptr)) {
                std::string result(found);
                std::free(found);
                return result;
            }
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string defaultVstPlugin() {
#ifdef MAVREL_INSTALLED_VST_PLUGINS
    if (std::string installed = installedModule(MAVREL_INSTALLED_VST_PLUGINS); !installed.empty()) return installed;
#endif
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
#ifdef MAVREL_INSTALLED_LV2_PLUGINS
    if (std::string installed = installedModule(MAVREL_INSTALLED_LV2_PLUGINS); !installed.empty()) return installed;
#endif
#ifdef MAVREL_DEFAULT_LV2_PLUGIN
    return MAVREL_DEFAULT_LV2_PLUGIN;
#else
    return {};
#endif
}

std::string defaultClapPlugin() {
#ifdef MAVREL_INSTALLED_CLAP_PLUGINS
    if (std::string installed = installedModule(MAVREL_INSTALLED_CLAP_PLUGINS); !installed.empty()) return installed;
#endif
#ifdef MAVREL_DEFAULT_CLAP_PLUGIN
    return MAVREL_DEFAULT_CLAP_PLUGIN;
#else
    return {};
#endif
}

std::string defaultVst3Plugin() {
#ifdef MAVREL_INSTALLED_VST3_PLUGINS
    if (std::string installed = installedModule(MAVREL_INSTALLED_VST3_PLUGINS); !installed.empty()) return installed;
#endif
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

#include "tools/render/effect_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace mavrel::render {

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

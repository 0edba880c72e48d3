/*
 * Gives a plain reason for a module path that is empty or that stat cannot reach, and resolves
 * relative module places against the running executable's folder, taken from /proc/self/exe, so
 * the working directory plays no part.
 */
#include "tools/render/effect_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

std::string programFolder() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, static_cast<size_t>(length));
    // "/opt/bin/tool" becomes "/opt/bin/"; the slash is kept so that callers can append a relative
    // place directly.
    folder.erase(folder.rfind('/') + 1);
    return folder;
}

std::string moduleBesideProgram(const std::string& places) {
    const std::string folder = programFolder();
    if (folder.empty()) return {};
    size_t start = 0;
    while (start < places.size()) {
        size_t end = places.find(':', start);
        if (end == std::string::npos) end = places.size();
        if (end > start) {
            // realpath fails for a place that does not exist, so it serves as the existence test
            // too; its result is malloc'd, hence the free.
            if (char* found = realpath((folder + places.substr(start, end - start)).c_str(), nullptr)) {
                std::string path(found);
                std::free(found);
                return path;
            }
        }
        start = end + 1;
    }
    return {};
}

}  // namespace mavrel::render

#include "tools/render/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mavrel::render {
namespace {

// Paths of pending temporaries as fixed C strings, so the interrupt handler
// can unlink them without touching the heap.
constexpr int kMaxPending = 4;
char pendingPaths[kMaxPending][4096];
volatile int pendingUsed[kMaxPending];

int registerPending(const std::string& path) {
    if (path.size() >= sizeof pendingPaths[0]) return -1;
    for (int i = 0; i < kMaxPending; ++i) {
        if (!pendingUsed[i]) {
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            pendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void unregisterPending(const std::string& path) {
    for (int i = 0; i < kMaxPending; ++i) {
        if (pendingUsed[i] && path == pendingPaths[i]) pendingUsed[i] = 0;
    }
}

// The directory resolved, with the last component as given; the path itself
// when the directory cannot be resolved.
std::string resolvedPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char* real = realpath(dir.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string resolved = std::string(real) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::free(real);
    return resolved;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return resolvedPath(a) == resolvedPath(b);
}

void removePendingTempFiles() {
    for (int i = 0; i < kMaxPending; ++i) {
        if (pendingUsed[i]) unlink(pendingPaths[i]);
    }
}

TempFile::~TempFile() { discard(); }

bool TempFile::create(const std::string& finalPath, std::string& error) {
    finalPath_ = finalPath;
    struct stat st;
    if (stat(finalPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write '" + finalPath + "': it is a directory";
        return false;
    }
    const std::size_t slash = finalPath.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    std::string pattern = dir + "." + base + ".part-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = mkstemp(buffer.data());
    if (fd_ < 0) {
        error = "cannot write '" + finalPath + "': " + std::strerror(errno);
        return false;
    }
    tempPath_ = buffer.data();
    registerPending(tempPath_);
    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return true;
}

int TempFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool TempFile::commit(std::string& error) {
    if (fd_ >= 0) {
        const int rc = close(fd_);
        fd_ = -1;
        if (rc != 0) {
            error = "cannot write '" + finalPath_ + "': " + std::strerror(errno);
            discard();
            return false;
        }
    }
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        error = "cannot write '" + finalPath_ + "': " + std::strerror(errno);
        discard();
        return false;
    }
    unregisterPending(tempPath_);
    committed_ = true;
    return true;
}

void TempFile::discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !tempPath_.empty()) {
        unlink(tempPath_.c_str());
        unregisterPending(tempPath_);
        tempPath_.clear();
    }
}

}  // namespace mavrel::render

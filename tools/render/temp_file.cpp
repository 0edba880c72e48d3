#include "tools/render/temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/render/interruptions.h"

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

// "dir/" (with its slash) and the last component; "" for a bare name.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory resolved, with the last component as given; the path itself
// when the directory cannot be resolved.
std::string resolvedPath(const std::string& path) {
    const std::string dir = directoryOf(path);
    char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string resolved = std::string(real) + "/" + baseOf(path);
    std::free(real);
    return resolved;
}

// Follows symbolic links from path to the name a rename has to replace,
// which may not exist yet (a dangling link names the file to create).
bool followLinks(const std::string& path, std::string& target, int& err) {
    // The kernel's own limit on links followed in one lookup.
    constexpr int kMaxLinks = 40;
    target = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string next(link.data(), static_cast<std::size_t>(n));
        target = next[0] == '/' ? next : directoryOf(target) + next;
    }
    err = ELOOP;
    return false;
}

// Room left for the original name in ".NAME.part-XXXXXX", so the temporary
// stays within the directory's limit on names; cut where no UTF-8 character
// is split.
std::string shortenedBase(const std::string& dir, const std::string& base) {
    constexpr std::size_t kAdded = sizeof ".part-XXXXXX" - 1 + 1;  // with the leading dot
    const long limit = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    if (base.size() + kAdded <= nameMax) return base;
    std::size_t keep = nameMax > kAdded ? nameMax - kAdded : 0;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    return base.substr(0, keep);
}

}  // namespace

int openUnnamedTemporary() {
    const char* tmp = std::getenv("TMPDIR");
    int fd = open(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) fd = memfd_create("mavrel-render", MFD_CLOEXEC);
    return fd;
}

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string displayName(const std::string& path) {
    return path == "-" ? std::string("standard output") : "'" + path + "'";
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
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

bool tempFilesPending() {
    for (int i = 0; i < kMaxPending; ++i) {
        if (pendingUsed[i]) return true;
    }
    return false;
}

TempFile::~TempFile() { discard(); }

bool TempFile::create(const std::string& finalPath, std::string& error) {
    finalPath_ = finalPath;
    const std::string cannot = "cannot write " + displayName(finalPath) + ": ";
    if (finalPath == "-") return createStream(finalPath, error);

    // A FIFO or device is written by the name given, which also covers links
    // the kernel resolves itself (/dev/stdout to a pipe).
    struct stat st;
    if (stat(finalPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return createStream(finalPath, error);
    }
    int err = 0;
    if (!followLinks(finalPath, targetPath_, err)) {
        error = cannot + std::strerror(err);
        return false;
    }
    const bool exists = stat(targetPath_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = cannot + "it is a directory";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) return createStream(targetPath_, error);
    // Renaming over a file needs only the directory's permission; like cp,
    // the tool replaces only a file its user may write.
    if (exists && faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0) {
        error = cannot + std::strerror(errno);
        return false;
    }

    const std::string dir = directoryOf(targetPath_);
    const std::string pattern = dir + "." + shortenedBase(dir, baseOf(targetPath_)) + ".part-XXXXXX";
    // The file is made and registered for removal with interrupts held off,
    // so none can come between and leave it behind; mkostemp fills in the
    // name in place, so nothing is allocated meanwhile.
    tempPath_ = pattern;
    sigset_t interrupts, previousMask;
    sigemptyset(&interrupts);
    addInterruptSignals(interrupts);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previousMask);
    fd_ = mkostemp(&tempPath_[0], O_CLOEXEC);
    const int createError = errno;
    if (fd_ >= 0) registerPending(tempPath_);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (fd_ < 0) {
        tempPath_.clear();
        error = cannot + std::strerror(createError);
        return false;
    }
    if (exists) {
        // The file being replaced keeps its owner (where allowed) and mode.
        if (st.st_uid != geteuid() || st.st_gid != getegid()) {
            const int ignored = fchown(fd_, st.st_uid, st.st_gid);
            (void)ignored;
        }
        fchmod(fd_, st.st_mode & 07777);
    } else {
        // mkstemp makes the file private; a new file gets the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
    return true;
}

bool TempFile::createStream(const std::string& streamPath, std::string& error) {
    streamPath_ = streamPath;
    if (streamPath == "-" && fcntl(STDOUT_FILENO, F_GETFL) < 0) {
        error = "cannot write standard output: it is closed";
        return false;
    }
    // Known now rather than when the finished output is copied in.
    if (streamPath != "-" && faccessat(AT_FDCWD, streamPath.c_str(), W_OK, AT_EACCESS) != 0) {
        error = "cannot write " + displayName(finalPath_) + ": " + std::strerror(errno);
        return false;
    }
    fd_ = openUnnamedTemporary();
    if (fd_ < 0) {
        error = "cannot write " + displayName(finalPath_) + ": no room for a temporary copy: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool TempFile::copyToStream(std::string& error) {
    const std::string cannot = "cannot write " + displayName(finalPath_) + ": ";
    if (lseek(fd_, 0, SEEK_SET) != 0) {
        error = cannot + std::strerror(errno);
        return false;
    }
    const bool toStdout = streamPath_ == "-";
    const int out = toStdout ? STDOUT_FILENO : open(streamPath_.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        error = cannot + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (!ok) error = cannot + std::strerror(errno);
    if (!toStdout && close(out) != 0 && ok) {
        error = cannot + std::strerror(errno);
        ok = false;
    }
    return ok;
}

bool TempFile::commit(std::string& error) {
    if (!streamPath_.empty()) {
        const bool ok = copyToStream(error);
        discard();
        committed_ = ok;
        return ok;
    }
    if (fd_ >= 0) {
        const int rc = close(fd_);
        fd_ = -1;
        if (rc != 0) {
            error = "cannot write " + displayName(finalPath_) + ": " + std::strerror(errno);
            discard();
            return false;
        }
    }
    if (std::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        error = "cannot write " + displayName(finalPath_) + ": " + std::strerror(errno);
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

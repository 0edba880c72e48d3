#pragma once
// An output that appears whole or not at all: written to a temporary file in
// the same directory (so the final rename stays on one file system) and renamed
// over the destination only once complete. Until commit, the destructor removes
// the temporary, so a failure or an interruption leaves nothing behind.

#include <string>

namespace mavrel::render {

class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the temporary beside finalPath. False with a message when the
    // destination is a directory or its directory cannot be written.
    bool create(const std::string& finalPath, std::string& error);

    // The open descriptor; release() hands ownership to whoever closes it.
    int fd() const { return fd_; }
    int release();

    // Closes the descriptor (if still owned) and renames over the destination.
    bool commit(std::string& error);

    // Removes the temporary now (also done by the destructor).
    void discard();

    const std::string& tempPath() const { return tempPath_; }
    const std::string& finalPath() const { return finalPath_; }

private:
    std::string finalPath_;
    std::string tempPath_;
    int fd_ = -1;
    bool committed_ = false;
};

// True when both paths name one file: the same file where both exist, else
// the same name in the same directory once links and dots are resolved.
bool sameFile(const std::string& a, const std::string& b);

// Every temporary still pending, removed from a signal handler on interruption.
void removePendingTempFiles();

}  // namespace mavrel::render

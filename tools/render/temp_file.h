#pragma once
// An output that appears whole or not at all.
//
// A regular file (or a name not yet taken) is written to a temporary in the
// same directory (so the final rename stays on one file system) and renamed
// over the destination only once complete; an existing file's permissions are
// kept. A symbolic link is followed, so its target is what gets replaced and
// the link stays. A FIFO, a device or "-" (standard output) cannot be renamed
// over: the output is written to an unnamed temporary and copied into it once
// complete. Until commit, the destructor removes the temporary, so a failure
// or an interruption leaves nothing behind.

#include <string>

namespace mavrel::render {

class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the temporary for finalPath. False with a message when the
    // destination is a directory or its directory cannot be written.
    bool create(const std::string& finalPath, std::string& error);

    // The open descriptor to write the output to.
    int fd() const { return fd_; }

    // Puts the output in place: the rename, or the copy into the stream.
    bool commit(std::string& error);

    // Removes the temporary now (also done by the destructor).
    void discard();

    // The name as given, for messages.
    const std::string& finalPath() const { return finalPath_; }

private:
    bool createStream(const std::string& streamPath, std::string& error);
    bool copyToStream(std::string& error);

    std::string finalPath_;
    std::string targetPath_;  // the file the rename replaces (links followed)
    std::string tempPath_;    // empty for an unnamed temporary
    std::string streamPath_;  // the FIFO or device; "-" for standard output
    int fd_ = -1;
    bool committed_ = false;
};

// True when both paths name one file: the same file where both exist, else
// the same name in the same directory once links and dots are resolved.
// "-" names a standard stream, never a file.
bool sameFile(const std::string& a, const std::string& b);

// Every named temporary still pending, removed on interruption (safe to call
// from a signal handler) or when the process is made to end early.
void removePendingTempFiles();

// True while a named temporary is pending.
bool tempFilesPending();

// A read-write file with no name (in $TMPDIR or /tmp, else in memory), so no
// exit of any kind can leave it behind. -1 with errno set when there is none.
int openUnnamedTemporary();

}  // namespace mavrel::render

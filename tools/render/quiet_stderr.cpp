/*
 * Points descriptor 2 at /dev/null for an object's lifetime, keeping a duplicate of the original
 * to put back in the destructor.
 */
#include "tools/render/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "tools/render/interruptions.h"

namespace mavrel::render {

QuietStderr::QuietStderr() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    addInterruptSignals(interrupts);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previousMask_);
    // Text already buffered goes out while descriptor 2 still leads to the original; flushed
    // later, it would vanish into /dev/null.
    std::fflush(stderr);
    // Without a spare descriptor the notes stay visible; nothing else changes.
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
}

QuietStderr::~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace mavrel::render

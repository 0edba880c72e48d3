#pragma once
// Standard error sent to /dev/null for a scope. libsndfile's MPEG decoder
// prints its own notes there while it probes a file; the tool's messages are
// its own, one line each. Interrupting signals wait until standard error is back, so
// the signal handler's line is never lost.

#include <signal.h>

namespace mavrel::render {

class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
    sigset_t previousMask_;
};

}  // namespace mavrel::render

#include "tools/render/interruptions.h"

#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tools/render/render.h"
#include "tools/render/temp_file.h"

namespace mavrel::render {
namespace {

constexpr int kExitFailure = 1;

// A fault, most likely in the loaded module.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
// Every other signal whose default action ends the process (real-time
// signals besides); SIGKILL and SIGSTOP cannot be caught.
constexpr int kInterrupts[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

bool isFault(int sig) {
    for (int f : kFaults) {
        if (f == sig) return true;
    }
    return false;
}

// Each signal's line, written before any handler runs: the handler may only
// make async-signal-safe calls, so it formats nothing.
char messages[NSIG][128];

void prepareMessage(int sig) {
    char name[32];
    const char* abbrev = sigabbrev_np(sig);
    if (abbrev != nullptr) {
        std::snprintf(name, sizeof name, "SIG%s", abbrev);
    } else {
        std::snprintf(name, sizeof name, "SIGRTMIN+%d", sig - SIGRTMIN);
    }
    if (isFault(sig)) {
        std::snprintf(messages[sig], sizeof messages[sig],
                      "mavrel-render: crashed (a fault in the module?); unfinished output removed\n");
    } else if (sig == SIGXCPU) {
        std::snprintf(messages[sig], sizeof messages[sig],
                      "mavrel-render: stopped at the CPU time limit (SIGXCPU); unfinished output removed\n");
    } else if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
        std::snprintf(messages[sig], sizeof messages[sig], "mavrel-render: interrupted\n");
    } else {
        std::snprintf(messages[sig], sizeof messages[sig], "mavrel-render: stopped by %s; unfinished output removed\n",
                      name);
    }
}

// _exit rather than the default action, so a faulting module leaves no core
// file either. A CPU-time limit ends the render as a file-size limit does: a
// failure (1), not a death by signal.
void onSignal(int sig) {
    removePendingTempFiles();
    if (progressBarShown()) {
        const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
        (void)ignored;
    }
    const ssize_t ignored = write(STDERR_FILENO, messages[sig], strlen(messages[sig]));
    (void)ignored;
    _exit(sig == SIGXCPU ? kExitFailure : 128 + sig);
}

bool finishedByMain = false;

void onExitThroughModule() {
    if (finishedByMain) return;
    removePendingTempFiles();
    if (progressBarShown()) std::fputc('\n', stderr);
    std::fputs("mavrel-render: the module ended the program while it was running; unfinished output removed\n", stderr);
    std::fflush(stderr);
    // Whatever status the module chose, the render did not finish.
    _exit(kExitFailure);
}

template <typename F>
void forEachInterrupt(F f) {
    for (int sig : kInterrupts) f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

}  // namespace

void addInterruptSignals(sigset_t& set) {
    forEachInterrupt([&](int sig) { sigaddset(&set, sig); });
}

void installInterruptionHandlers() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    // One line only, even when a second signal comes during the first.
    sigemptyset(&action.sa_mask);
    addInterruptSignals(action.sa_mask);
    for (int sig : kFaults) {
        prepareMessage(sig);
        sigaction(sig, &action, nullptr);
    }
    forEachInterrupt([&](int sig) {
        struct sigaction previous = {};
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
        prepareMessage(sig);
        sigaction(sig, &action, nullptr);
    });
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    std::atexit(onExitThroughModule);
    std::at_quick_exit(onExitThroughModule);
}

void markFinishedByMain() { finishedByMain = true; }

}  // namespace mavrel::render

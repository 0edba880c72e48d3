#pragma once
// The ends of a render that main does not choose: a signal whose default
// action would end the process (an interrupt, a limit, a fault) and a module
// that calls exit itself. Each removes the unfinished outputs and says so in
// one line on standard error.

#include <signal.h>

namespace mavrel::render {

// Handlers for every such signal, except those already ignored when the tool
// started (nohup, a background job), which stay ignored. SIGPIPE and SIGXFSZ
// are ignored: a reader gone or a file-size limit is a failed write,
// answered with its own message.
void installInterruptionHandlers();

// The signals that interrupt a render from outside (not the faults), for a
// scope that must not be cut short.
void addInterruptSignals(sigset_t& set);

// Called once main has finished on its own; until then, reaching the exit
// handlers means the module ended the process.
void markFinishedByMain();

}  // namespace mavrel::render

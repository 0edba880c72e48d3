#pragma once
// Many inputs: `mavrel-render [options] INPUT... --output-dir DIR`.
//
// The module is loaded once, here, before the workers are forked: each
// worker process inherits it and renders one file after another, each
// through a fresh instance made after srand(--seed, or 1 as in a process
// that never called srand), so every output is byte for byte what the
// single-file form writes for that input. Processes rather than threads:
// the modules seed from the process's one rand(), and a file whose module
// crashes or ends the program takes only its worker down (its unfinished
// output removed); the next worker goes on with the rest.
//
// Standard error gets one line per failed file and a final count, plus, on
// a terminal, one progress line (files done, frames done, time left).

#include <string>

#include "tools/render/options.h"

namespace mavrel::render {

// Output names: DIR/STEM SUFFIX.EXT, the extension the input's own unless
// --extension gives one. Empty, with a reason, for an input whose name gives
// no type the tool writes.
std::string outputNameFor(const Options& options, const std::string& input, std::string& error);

// Renders every options.inputs file; the exit status (0 all rendered, 1 any
// failed, 2 a bad command line).
int renderMany(const Options& options, const std::string& plugin);

}  // namespace mavrel::render

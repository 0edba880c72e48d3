#pragma once
// The machine-readable result of each file: one JSON object on one line
// (no newline), written by nlohmann-json. Its keys:
//   input      the name given (null for the built-in signal, "-" for standard input)
//   output     the name written ("-" for standard output)
//   module     the module's path; format its kind ("VST", "LV2", ...)
//   parameters each parameter's value by name ({"Freq": 0.3}); freq the same for "Freq"
//   block, precision ("float"/"double"), subtype (the output's sample format)
//   frames, rate, channels
//   in, out    {"peak", "rms" (linear, over the finite samples),
//               "clipped" (finite samples beyond full scale, which an integer file clips),
//               "nonFinite" (NaN and infinite samples)}
//   seconds    the render's time
// A file that failed has input, output and error (the one-line reason) only.

#include <string>

#include "tools/render/file_render.h"

namespace mavrel::render {

std::string jsonReport(const Options& options, const RenderedFile& file);
std::string jsonFailure(const std::string& input, const std::string& output, const std::string& error);

}  // namespace mavrel::render

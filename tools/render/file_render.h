#pragma once
// One file through one fresh instance of the module: what both the single-file
// form and each file of many go through, so a file renders to the same bytes
// either way.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/render/audio_file.h"
#include "tools/render/effect_host.h"
#include "tools/render/options.h"
#include "tools/render/render.h"

namespace mavrel::render {

// What a finished render tells the summary and the JSON report.
struct RenderedFile {
    std::string input;       // as given; empty for the built-in signal
    std::string output;      // as given
    std::string plugin;      // the module's path
    std::string formatName;  // the registry's label: "VST", "LV2"...
    StreamInfo info;         // the input's
    Precision precision = Precision::Float;
    Subtype subtype = Subtype::Float;  // the output's
    RenderResult result;
};

// Loads the module at plugin (a module already loaded in this process is not
// loaded again) and makes one instance, after srand(seed) when a seed is given:
// the instance draws its noise from rand() as it is made.
std::unique_ptr<EffectHost> openHost(const Options& options, const std::string& plugin, std::string& error);

// Renders options.input (empty: the built-in signal) to options.output; the
// output appears only if the whole render succeeds. onBlock, when set, is
// told the frames done after every block. False with a one-line reason.
bool renderFile(const Options& options, const std::string& plugin, const std::function<void(std::int64_t)>& onBlock,
                RenderedFile& done, std::string& error);

}  // namespace mavrel::render

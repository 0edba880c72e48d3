#pragma once
// The render loop: read a block, hand it to the module, write what comes back,
// and keep the levels for the summary.

#include <cstdint>
#include <functional>
#include <string>

#include "tools/render/audio_file.h"
#include "tools/render/effect_host.h"
#include "tools/render/options.h"

namespace mavrel::render {

// Peak and RMS are over the finite samples; NaN and inf are counted apart,
// so one of them cannot hide the other or the level of the rest.
struct Levels {
    double peak = 0.0;
    double sumSquares = 0.0;
    std::int64_t samples = 0;  // finite ones
    std::int64_t nan = 0;
    std::int64_t inf = 0;
    std::int64_t overFullScale = 0;  // finite, beyond +-1: clipped in an integer file
};

struct RenderResult {
    std::int64_t frames = 0;
    Levels in;
    Levels out;
    double seconds = 0.0;
};

struct RenderJob {
    AudioSource* source = nullptr;
    AudioSink* sink = nullptr;
    EffectHost* host = nullptr;
    Precision precision = Precision::Float;
    int block = 512;
    ParameterValues parameters = defaultParameterValues();  // every row, set before the first block
    bool progress = false;
    // Told the frames done so far after every block, when set.
    std::function<void(std::int64_t framesDone)> onBlock;
};

// The host must be opened but not started; the sink opened. False with a
// one-line reason; the sink is then left for the caller to discard.
bool renderAudio(const RenderJob& job, RenderResult& result, std::string& error);

// True while a progress bar stands on standard error without its line ended,
// so a signal handler's message can start a line of its own. Safe to call
// from a signal handler.
bool progressBarShown();

// "-6.02 dBFS", "-inf dBFS".
std::string formatDb(double linear);

// "peak -6.02 dBFS, RMS -9.03 dBFS", with ", 3 NaN and 1 inf samples" when
// there were any.
std::string formatLevels(const Levels& levels);

}  // namespace mavrel::render

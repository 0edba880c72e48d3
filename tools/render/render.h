#pragma once
// The render loop: read a block, hand it to the module, write what comes back,
// and keep the levels for the summary.

#include <cstdint>
#include <string>

#include "tools/render/audio_file.h"
#include "tools/render/effect_host.h"
#include "tools/render/options.h"

namespace mavrel::render {

struct Levels {
    double peak = 0.0;
    double sumSquares = 0.0;
    std::int64_t samples = 0;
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
    float freq = 0.5f;
    bool progress = false;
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

}  // namespace mavrel::render

#pragma once
// The VST instance's engine: two channel states and their noise words, run
// frame by frame over a stereo block. Each frame reads both inputs before it
// writes either output, so any aliasing of inputs and outputs at the same
// positions (in place, or even crossed) gives the result of separate buffers.

#include <cstdint>

#include "engine/channel_kernel.h"
#include "engine/noise.h"
#include "engine/settings.h"

namespace mavrel {

class StereoProcessor {
public:
    // Zero state; noiseL then noiseR from two successive rand() draws.
    StereoProcessor();

    // Frame counts of 0 or below process nothing and change nothing. A block of
    // one frame or more first resets a channel whose state is no longer finite
    // to the zero state (its noise word stays), so a NaN or infinite input or
    // setting spoils its own block and nothing after it.
    void processFloat(const float* in0, const float* in1, float* out0, float* out1,
                      std::int32_t frames, const Settings& settings, double sampleRate);
    void processDouble(const double* in0, const double* in1, double* out0, double* out1,
                       std::int32_t frames, const Settings& settings, double sampleRate);
    // The same two calls chosen by sample type, for adapters written once for both.
    void process(const float* in0, const float* in1, float* out0, float* out1, std::int32_t frames,
                 const Settings& settings, double sampleRate) {
        processFloat(in0, in1, out0, out1, frames, settings, sampleRate);
    }
    void process(const double* in0, const double* in1, double* out0, double* out1,
                 std::int32_t frames, const Settings& settings, double sampleRate) {
        processDouble(in0, in1, out0, out1, frames, settings, sampleRate);
    }

    ChannelState left;
    ChannelState right;
    std::uint32_t noiseL;
    std::uint32_t noiseR;
};

}  // namespace mavrel

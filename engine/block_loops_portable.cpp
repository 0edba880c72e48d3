// The block loops for targets without x86 vectors (WebAssembly): one frame
// at a time, each channel through processSample, the fma from the software
// routine. Both inputs of a frame are read before either output is written,
// as the x86 loops do, so in-place and crossed buffers give the same bits.
#include "engine/block_loops.h"
#include "engine/extended_dither.h"
#include "engine/noise.h"

namespace mavrel::detail {
namespace {

template <typename Sample, typename Output>
void stereoLoop(StereoLoopState s, const Sample* in0, const Sample* in1, Sample* out0,
                Sample* out1, std::int32_t frames, double k, Output output) {
    ChannelState left = s.left;
    ChannelState right = s.right;
    std::uint32_t noiseL = s.noiseL;
    std::uint32_t noiseR = s.noiseR;
    for (std::int32_t i = 0; i < frames; ++i) {
        const double xL = replaceSilence(static_cast<double>(in0[i]), noiseL);
        const double xR = replaceSilence(static_cast<double>(in1[i]), noiseR);
        const double yL = processSample(left, xL, k);
        const double yR = processSample(right, xR, k);
        advanceNoisePair(noiseL, noiseR);
        out0[i] = output(yL, noiseL);
        out1[i] = output(yR, noiseR);
    }
    s.left = left;
    s.right = right;
    s.noiseL = noiseL;
    s.noiseR = noiseR;
}

}  // namespace

void stereoFloatLoopPortable(StereoLoopState s, const float* in0, const float* in1, float* out0,
                             float* out1, std::int32_t frames, double k) {
    stereoLoop(s, in0, in1, out0, out1, frames, k, ditherToFloat);
}

void stereoDoubleLoopPortable(StereoLoopState s, const double* in0, const double* in1,
                              double* out0, double* out1, std::int32_t frames, double k) {
    stereoLoop(s, in0, in1, out0, out1, frames, k, [](double y, std::uint32_t) { return y; });
}

void channelExtendedLoopPortable(ChannelRun run, std::uint32_t frames, std::size_t stride,
                                 double k) {
    ChannelState channel = run.state;
    std::uint32_t word = run.noise;
    for (std::uint32_t j = 0; j < frames; ++j) {
        const std::size_t at = static_cast<std::size_t>(j) * stride;
        const double x = replaceSilence(static_cast<double>(run.source[at]), word);
        const double y = processSample(channel, x, k);
        word = advanceNoise(word);
        run.destination[at] = ditherToFloatExtended(y, word);
    }
    run.state = channel;
    run.noise = word;
}

// The channels of a pair touch none of each other's samples, so one after
// the other gives what the two lanes give.
void channelPairLoopPortable(ChannelRun first, ChannelRun second, std::uint32_t frames,
                             std::size_t stride, double k) {
    channelExtendedLoopPortable(first, frames, stride, k);
    channelExtendedLoopPortable(second, frames, stride, k);
}

}  // namespace mavrel::detail

// The block loops for targets without x86 vectors (WebAssembly), the fma
// from the software routine: with SIMD128 (-msimd128) the stereo loops run
// the two channels in two lanes, otherwise frame by frame through
// processSample. Both inputs of a frame are read before either output is
// written, as the x86 loops do, so in-place and crossed buffers give the
// same bits.
#include "engine/block_loops.h"

#include <cstdint>

#include "engine/exact_fma.h"
#include "engine/extended_dither.h"
#include "engine/noise.h"

namespace mavrel::detail {
namespace {

#if defined(__wasm_simd128__)

// Two lanes, left and right, in one 128-bit vector (the compiler's generic
// vectors become SIMD128 instructions): each lane performs processSample's
// operations in its order, the guard and the silence test as lane masks. The
// fma stays one exact software call per lane: no SIMD128 instruction fuses
// a multiply and an add with one rounding.
using Lanes = double __attribute__((vector_size(16)));
using LaneBits = std::int64_t __attribute__((vector_size(16)));

inline Lanes select(LaneBits mask, Lanes a, Lanes b) {
    const LaneBits bits =
        (mask & reinterpret_cast<LaneBits>(a)) | (~mask & reinterpret_cast<LaneBits>(b));
    return reinterpret_cast<Lanes>(bits);
}

inline Lanes magnitude(Lanes v) {
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & LaneBits{INT64_MAX, INT64_MAX});
}

inline Lanes splat(double v) { return Lanes{v, v}; }

template <typename Sample, typename Output>
void stereoLoop(StereoLoopState s, const Sample* in0, const Sample* in1, Sample* out0, Sample* out1,
                std::int32_t frames, double k, Output output) {
    Lanes lowpass{s.left.lowpass, s.right.lowpass};
    Lanes h0{s.left.history[0], s.right.history[0]};
    Lanes h1{s.left.history[1], s.right.history[1]};
    Lanes h2{s.left.history[2], s.right.history[2]};
    Lanes h3{s.left.history[3], s.right.history[3]};
    std::uint32_t noiseL = s.noiseL;
    std::uint32_t noiseR = s.noiseR;
    const Lanes kLanes = splat(k);
    const Lanes oneMinusK = splat(1.0 - k);
    for (std::int32_t i = 0; i < frames; ++i) {
        Lanes x{static_cast<double>(in0[i]), static_cast<double>(in1[i])};
        const LaneBits quiet = magnitude(x) < splat(1.18e-23);
        const Lanes words{static_cast<double>(noiseL), static_cast<double>(noiseR)};
        x = select(quiet, words * splat(1.18e-17), x);
        lowpass = (oneMinusK * lowpass) + (x * kLanes);
        const LaneBits shaped = magnitude(lowpass) > splat(1.18e-37);
        // A lane that skips the shaper divides by 1.0, not by a lowpass that may be 0.
        const Lanes g = select(shaped, lowpass * splat(0.96), splat(1.0));
        const Lanes t = x * g;
        const Lanes sq = t * t;
        const Lanes a = sq * splat(-0.166666666666666);
        const Lanes y{softwareFma(a[0], sq[0], t[0]), softwareFma(a[1], sq[1], t[1])};
        const Lanes q = y / g;
        const Lanes c0 = x - q;
        const Lanes c1 = h0 - c0;
        const Lanes c2 = h1 - c1;
        const Lanes c3 = h2 - c2;
        const Lanes c4 = h3 - c3;
        h0 = select(shaped, c0, h0);
        h1 = select(shaped, c1, h1);
        h2 = select(shaped, c2, h2);
        h3 = select(shaped, c3, h3);
        const Lanes gain =
            ((magnitude(c2) * splat(0.0618) + splat(1.0)) - magnitude(c3) * splat(0.05982)) +
            magnitude(c4) * splat(0.0206);
        const Lanes v = select(shaped, q * gain, x);
        const Lanes out = v - (lowpass * splat(0.92));
        advanceNoisePair(noiseL, noiseR);
        out0[i] = output(out[0], noiseL);
        out1[i] = output(out[1], noiseR);
    }
    const Lanes* memory[] = {&lowpass, &h0, &h1, &h2, &h3};
    double* left[] = {&s.left.lowpass, &s.left.history[0], &s.left.history[1], &s.left.history[2],
                      &s.left.history[3]};
    double* right[] = {&s.right.lowpass, &s.right.history[0], &s.right.history[1],
                       &s.right.history[2], &s.right.history[3]};
    for (int m = 0; m < 5; ++m) {
        *left[m] = (*memory[m])[0];
        *right[m] = (*memory[m])[1];
    }
    s.noiseL = noiseL;
    s.noiseR = noiseR;
}

#else

// One frame at a time, each channel through processSample.
template <typename Sample, typename Output>
void stereoLoop(StereoLoopState s, const Sample* in0, const Sample* in1, Sample* out0, Sample* out1,
                std::int32_t frames, double k, Output output) {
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

#endif

}  // namespace

void stereoFloatLoopPortable(StereoLoopState s, const float* in0, const float* in1, float* out0,
                             float* out1, std::int32_t frames, double k) {
    stereoLoop(s, in0, in1, out0, out1, frames, k, ditherToFloat);
}

void stereoDoubleLoopPortable(StereoLoopState s, const double* in0, const double* in1, double* out0,
                              double* out1, std::int32_t frames, double k) {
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

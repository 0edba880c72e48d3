// The block loops for CPUs with AVX and FMA3, compiled for them (see
// CMakeLists.txt): run only when cpuHasFma() holds.
#include <immintrin.h>

#include "engine/block_loops_avx_impl.h"
#include "engine/channel_lanes_impl.h"

namespace mavrel::detail {
namespace {

// The fma the loop templates take as a parameter: a * b + c rounded once, by the instruction.
struct HardwareFma {
    static __m128d lanes(__m128d a, __m128d b, __m128d c) { return _mm_fmadd_pd(a, b, c); }
    static double scalar(double a, double b, double c) {
        return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
    }
};

}  // namespace

void stereoFloatLoopFma(StereoLoopState s, const float* in0, const float* in1, float* out0,
                        float* out1, std::int32_t frames, double k) {
    // HardwareFma serves only an odd last frame here; the paired frames use the 256-bit
    // instruction directly in pairFront.
    stereoPairLoop<HardwareFma>(s, FloatFrames{in0, in1, out0, out1}, frames, k);
}

void stereoDoubleLoopFma(StereoLoopState s, const double* in0, const double* in1, double* out0,
                         double* out1, std::int32_t frames, double k) {
    // The double frames' storePair ignores the noise words, so no dither is added, yet the words
    // still advance each frame and are written back.
    stereoPairLoop<HardwareFma>(s, DoubleFrames{in0, in1, out0, out1}, frames, k);
}

void channelPairLoopFma(ChannelRun first, ChannelRun second, std::uint32_t frames,
                        std::size_t stride, double k) {
    channelLanesLoop<HardwareFma, true>(first, second, frames, stride, k);
}

void channelExtendedLoopFma(ChannelRun channel, std::uint32_t frames, std::size_t stride,
                            double k) {
    // The single channel is passed as both runs, with false where the pair loop above passes true.
    channelLanesLoop<HardwareFma, false>(channel, channel, frames, stride, k);
}

}  // namespace mavrel::detail

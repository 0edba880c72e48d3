// The block loops for any x86 CPU: SSE2 arithmetic and the software fma.
#include "engine/channel_lanes_impl.h"
#include "engine/exact_fma.h"

namespace mavrel::detail {
namespace {

// channelFront calls lanes for the shaper's a * s + t, which must round only once to match
// processSample bit for bit.
struct SoftwareFma {
    static __m128d lanes(__m128d a, __m128d b, __m128d c) {
        const double low = softwareFma(_mm_cvtsd_f64(a), _mm_cvtsd_f64(b), _mm_cvtsd_f64(c));
        // _mm_cvtsd_f64 reads just the low lane, so unpackhi first copies each high lane down.
        const double high =
            softwareFma(_mm_cvtsd_f64(_mm_unpackhi_pd(a, a)), _mm_cvtsd_f64(_mm_unpackhi_pd(b, b)),
                        _mm_cvtsd_f64(_mm_unpackhi_pd(c, c)));
        // _mm_set_pd takes the high lane first.
        return _mm_set_pd(high, low);
    }
    static double scalar(double a, double b, double c) { return softwareFma(a, b, c); }
};

}  // namespace

void stereoFloatLoopSse2(StereoLoopState s, const float* in0, const float* in1, float* out0,
                         float* out1, std::int32_t frames, double k) {
    stereoLoop<SoftwareFma>(s, FloatFrames{in0, in1, out0, out1}, frames, k);
}

void stereoDoubleLoopSse2(StereoLoopState s, const double* in0, const double* in1, double* out0,
                          double* out1, std::int32_t frames, double k) {
    stereoLoop<SoftwareFma>(s, DoubleFrames{in0, in1, out0, out1}, frames, k);
}

void channelPairLoopSse2(ChannelRun first, ChannelRun second, std::uint32_t frames,
                         std::size_t stride, double k) {
    // Needs at least one frame: the loop loads frame 0 before testing the count, and frames - 1
    // would wrap at 0.
    channelLanesLoop<SoftwareFma, true>(first, second, frames, stride, k);
}

void channelExtendedLoopSse2(ChannelRun channel, std::uint32_t frames, std::size_t stride,
                             double k) {
    // With pair false the second argument only fills the parameter: state, word and samples come
    // from the first and are written back once.
    channelLanesLoop<SoftwareFma, false>(channel, channel, frames, stride, k);
}

}  // namespace mavrel::detail

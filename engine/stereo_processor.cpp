/*
 * Runs one block of stereo audio in single or double precision. Both public methods pass their own
 * pair of loops to one shared template, which derives the coefficient, checks the channel states
 * and calls the loop that suits the CPU. Channel state and noise words belong to the processor, so
 * either precision starts from the same members.
 */
#include "engine/stereo_processor.h"

#include "engine/block_loops.h"
#include "engine/exact_fma.h"

namespace mavrel {
namespace {

// All loop variants share this signature, which lets one conditional expression choose between
// them; the final double is the block's coefficient.
template <typename Sample>
using StereoLoop = void (*)(detail::StereoLoopState, const Sample*, const Sample*, Sample*, Sample*,
                            std::int32_t, double);

// Both precisions start a block alike: the block's coefficient, a channel whose
// state has gone non-finite back to the zero state, then the loop compiled for
// the CPU's fused multiply-add or the baseline one, chosen once per block.
template <typename Sample>
void runBlock(StereoProcessor& p, StereoLoop<Sample> withFma, StereoLoop<Sample> baseline,
              const Sample* in0, const Sample* in1, Sample* out0, Sample* out1, std::int32_t frames,
              const Settings& settings, double sampleRate) {
    const double k = blockCoefficient(settings.freq, sampleRate);
    // An empty block leaves before the channel states are checked or a loop is called.
    if (frames <= 0) return;
    // Checked per channel, ahead of the loop, so that one channel's non-finite state does not
    // reset the other.
    resetIfNonFinite(p.left);
    resetIfNonFinite(p.right);
    const detail::StereoLoopState state{p.left, p.right, p.noiseL, p.noiseR};
    (detail::useHardwareFma ? withFma : baseline)(state, in0, in1, out0, out1, frames, k);
}

#if MAVREL_X86_BLOCK_LOOPS
constexpr StereoLoop<float> kFloatLoopWithFma = detail::stereoFloatLoopFma;
constexpr StereoLoop<float> kFloatLoop = detail::stereoFloatLoopSse2;
constexpr StereoLoop<double> kDoubleLoopWithFma = detail::stereoDoubleLoopFma;
constexpr StereoLoop<double> kDoubleLoop = detail::stereoDoubleLoopSse2;
#else
// Both names refer to the same portable loop here, so the choice in runBlock has no effect on the
// result.
constexpr StereoLoop<float> kFloatLoopWithFma = detail::stereoFloatLoopPortable;
constexpr StereoLoop<float> kFloatLoop = detail::stereoFloatLoopPortable;
constexpr StereoLoop<double> kDoubleLoopWithFma = detail::stereoDoubleLoopPortable;
constexpr StereoLoop<double> kDoubleLoop = detail::stereoDoubleLoopPortable;
#endif

}  // namespace

// The two seeds are successive results from one rand() sequence; member declaration order, not
// this list, decides which is drawn first.
StereoProcessor::StereoProcessor() : noiseL(seedNoise()), noiseR(seedNoise()) {}

void StereoProcessor::processFloat(const float* in0, const float* in1, float* out0, float* out1,
                                   std::int32_t frames, const Settings& settings,
                                   double sampleRate) {
    runBlock<float>(*this, kFloatLoopWithFma, kFloatLoop, in0, in1, out0, out1, frames, settings,
                    sampleRate);
}

void StereoProcessor::processDouble(const double* in0, const double* in1, double* out0,
                                    double* out1, std::int32_t frames, const Settings& settings,
                                    double sampleRate) {
    runBlock<double>(*this, kDoubleLoopWithFma, kDoubleLoop, in0, in1, out0, out1, frames, settings,
                     sampleRate);
}

}  // namespace mavrel

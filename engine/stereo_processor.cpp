#include "engine/stereo_processor.h"

#include "engine/block_loops.h"
#include "engine/exact_fma.h"

namespace mavrel {

StereoProcessor::StereoProcessor() : noiseL(seedNoise()), noiseR(seedNoise()) {}

void StereoProcessor::processFloat(const float* in0, const float* in1, float* out0, float* out1,
                                   std::int32_t frames, float freq, double sampleRate) {
    const double k = blockCoefficient(freq, sampleRate);
    if (frames <= 0) return;
    resetIfNonFinite(left);
    resetIfNonFinite(right);
    const detail::StereoLoopState state{left, right, noiseL, noiseR};
    if (detail::useHardwareFma) {
        detail::stereoFloatLoopFma(state, in0, in1, out0, out1, frames, k);
    } else {
        detail::stereoFloatLoopSse2(state, in0, in1, out0, out1, frames, k);
    }
}

void StereoProcessor::processDouble(const double* in0, const double* in1, double* out0,
                                    double* out1, std::int32_t frames, float freq,
                                    double sampleRate) {
    const double k = blockCoefficient(freq, sampleRate);
    if (frames <= 0) return;
    resetIfNonFinite(left);
    resetIfNonFinite(right);
    const detail::StereoLoopState state{left, right, noiseL, noiseR};
    if (detail::useHardwareFma) {
        detail::stereoDoubleLoopFma(state, in0, in1, out0, out1, frames, k);
    } else {
        detail::stereoDoubleLoopSse2(state, in0, in1, out0, out1, frames, k);
    }
}

}  // namespace mavrel

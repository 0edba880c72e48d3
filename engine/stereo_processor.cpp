#include "engine/stereo_processor.h"

#include <type_traits>

namespace mavrel {
namespace {

// The two block operations differ only in the sample type and the output step:
// single precision is dithered, double precision leaves unchanged.
template <typename Sample>
void processBlock(StereoProcessor& p, const Sample* in0, const Sample* in1, Sample* out0,
                  Sample* out1, std::int32_t frames, float freq, double sampleRate) {
    if (frames < 1) return;
    resetIfNonFinite(p.left);
    resetIfNonFinite(p.right);
    const double k = blockCoefficient(freq, sampleRate);
    for (std::int32_t i = 0; i < frames; ++i) {
        const double xL = replaceSilence(static_cast<double>(in0[i]), p.noiseL);
        const double xR = replaceSilence(static_cast<double>(in1[i]), p.noiseR);
        const double yL = processSample(p.left, xL, k);
        const double yR = processSample(p.right, xR, k);
        advanceNoisePair(p.noiseL, p.noiseR);
        if constexpr (std::is_same_v<Sample, float>) {
            out0[i] = ditherToFloat(yL, p.noiseL);
            out1[i] = ditherToFloat(yR, p.noiseR);
        } else {
            out0[i] = yL;
            out1[i] = yR;
        }
    }
}

}  // namespace

StereoProcessor::StereoProcessor() : noiseL(seedNoise()), noiseR(seedNoise()) {}

void StereoProcessor::processFloat(const float* in0, const float* in1, float* out0, float* out1,
                                   std::int32_t frames, float freq, double sampleRate) {
    processBlock(*this, in0, in1, out0, out1, frames, freq, sampleRate);
}

void StereoProcessor::processDouble(const double* in0, const double* in1, double* out0,
                                    double* out1, std::int32_t frames, float freq,
                                    double sampleRate) {
    processBlock(*this, in0, in1, out0, out1, frames, freq, sampleRate);
}

}  // namespace mavrel

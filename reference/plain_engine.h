#pragma once
// The effect's processing written out plainly, one scalar operation per line
// in the order the formulas give, with no regard for speed: the oracle that
// the differential tests hold the product's fast paths against, and the
// baseline the benchmarks measure them by. It shares no code with the engine
// except the correctly rounded fma (a runtime's fma cannot be trusted on every
// target) and the noise seeding rule.
//
// The output dither takes the exponent from the runtime's frexp and the power
// of two from its pow, as the formulas say; the engine reads and builds both
// from the bits. The differential tests, run on every target, are what shows
// that each runtime's pow is exact for these powers of two.

#include <cstdint>

namespace mavrel::reference {

struct PlainChannel {
    double lowpass = 0.0;
    double history[4] = {0.0, 0.0, 0.0, 0.0};
};

// The per-block coefficient, bounded above by 1.0.
double plainCoefficient(float freq, double sampleRate);

// One sample of the channel transform.
double plainSample(PlainChannel& channel, double x, double k);

// The near-silence replacement, the xorshift step and the stereo pair step.
double plainReplace(double x, std::uint32_t word);
std::uint32_t plainAdvance(std::uint32_t word);
void plainAdvancePair(std::uint32_t& left, std::uint32_t& right);

// The single-precision output rounding in double precision (the VST path)
// and in x87 extended precision (the Audio Unit path).
float plainDither(double y, std::uint32_t word);
float plainDitherExtended(double y, std::uint32_t word);

// A channel whose memory holds a non-finite value starts again from zero.
void plainRecover(PlainChannel& channel);

// The VST instance's engine: two channels, two words, frame by frame.
struct PlainStereo {
    PlainChannel left;
    PlainChannel right;
    std::uint32_t noiseL = 1;
    std::uint32_t noiseR = 1;

    void processFloat(const float* in0, const float* in1, float* out0, float* out1,
                      std::int32_t frames, float freq, double sampleRate);
    void processDouble(const double* in0, const double* in1, double* out0, double* out1,
                       std::int32_t frames, float freq, double sampleRate);
};

// One Audio Unit channel: its memory and its own word, strided samples.
struct PlainMono {
    PlainChannel channel;
    std::uint32_t noise = 1;

    void process(const float* source, float* destination, std::uint32_t frames,
                 std::uint32_t stride, float freq, double sampleRate);
};

}  // namespace mavrel::reference

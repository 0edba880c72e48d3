/*
 * Filters and shapes audio sample by sample, keeping filter memory and noise words from block to
 * block. A block call derives a coefficient and, if there are frames, resets channels with
 * non-finite memory before looping over them. In a frame, the noise word left by the previous one
 * replaces near-zero input, the transform runs, the word advances, and float output is dithered
 * with the new value.
 */
#include "reference/plain_engine.h"

#include <cmath>
#include <cstddef>

#include "engine/exact_fma.h"

namespace mavrel::reference {

double plainCoefficient(float freq, double sampleRate) {
    const double f = static_cast<double>(freq) * 0.5;
    const double p = f * f;
    const double d = sampleRate * 2.2675736961451248e-05;
    const double k = p / d;
    // Keeps 1 - k from going negative in plainSample. Freq 1.0 at 8000 would give 0.25 / 0.181,
    // about 1.38; at 1.0 the lowpass simply equals the input.
    if (k > 1.0) return 1.0;
    return k;
}

double plainSample(PlainChannel& channel, double x, double k) {
    channel.lowpass = ((1.0 - k) * channel.lowpass) + (x * k);
    // Negated so that a NaN lowpass leaves here too; the test also keeps g from being zero in the
    // division below. The history is left alone on this path.
    if (!(std::fabs(channel.lowpass) > 1.18e-37)) {
        return x - (channel.lowpass * 0.92);
    }
    const double g = channel.lowpass * 0.96;
    const double t = x * g;
    const double s = t * t;
    const double a = s * -0.166666666666666;
    const double y = mavrel::exactFma(a, s, t);
    const double q = y / g;
    // What the shaping took away: x and lowpass of 0.5 give t = 0.24, q = 0.498848 and c0 =
    // 0.001152. The later differences read the old history, so they come before the writes.
    const double c0 = x - q;
    const double c1 = channel.history[0] - c0;
    const double c2 = channel.history[1] - c1;
    const double c3 = channel.history[2] - c2;
    const double c4 = channel.history[3] - c3;
    channel.history[0] = c0;
    channel.history[1] = c1;
    channel.history[2] = c2;
    channel.history[3] = c3;
    double gain = std::fabs(c2) * 0.0618;
    gain = gain + 1.0;
    gain = gain - std::fabs(c3) * 0.05982;
    gain = gain + std::fabs(c4) * 0.0206;
    const double v = q * gain;
    return v - (channel.lowpass * 0.92);
}

double plainReplace(double x, std::uint32_t word) {
    if (std::fabs(x) < 1.18e-23) return static_cast<double>(word) * 1.18e-17;
    return x;
}

std::uint32_t plainAdvance(std::uint32_t word) {
    word = word ^ (word << 13);
    word = word ^ (word >> 17);
    word = word ^ (word << 5);
    return word;
}

void plainAdvancePair(std::uint32_t& left, std::uint32_t& right) {
    left = plainAdvance(left);
    right = plainAdvance(right);
    const std::uint32_t leftMinusRight = left - right;
    const std::uint32_t rightMinusLeft = right - left;
    // The two unsigned differences are the distances each way round the 32-bit circle. Starting
    // from 1 and 1, both words become 270369, the distance is 0, and right steps again to
    // 67634689.
    if (leftMinusRight < 1073741824u || rightMinusLeft < 1073741824u) right = plainAdvance(right);
}

float plainDither(double y, std::uint32_t word) {
    // The exponent is taken after rounding to float, which can carry: 0.99999999 becomes 1.0, so e
    // is 1 and not 0.
    const double f = static_cast<double>(static_cast<float>(y));
    int e = 0;
    std::frexp(f, &e);
    if (!std::isfinite(f)) e = 0;
    const double centred = static_cast<double>(word) - 2147483647.0;
    const double scaled = centred * 3.553e-44;
    const double n = std::pow(2.0, e + 62) * scaled;
    return static_cast<float>(y + n);
}

float plainDitherExtended(double y, std::uint32_t word) {
    const float single = static_cast<float>(y);
    int e = 0;
    std::frexp(single, &e);
    if (!std::isfinite(single)) e = 0;
    const double centred = static_cast<double>(word) - 2147483647.0;
    long double t = static_cast<long double>(centred) * 3.553e-44L;
    t = t * static_cast<long double>(std::pow(2.0, e + 62));
    const long double s = static_cast<long double>(y) + t;
    // Rounding twice, to double and then to float, can differ from rounding once.
    const double rounded = static_cast<double>(s);
    return static_cast<float>(rounded);
}

void plainRecover(PlainChannel& channel) {
    bool finite = std::isfinite(channel.lowpass);
    for (double h : channel.history) finite = finite && std::isfinite(h);
    // The lowpass feeds back into itself, so a NaN there would otherwise persist through later
    // blocks.
    if (!finite) channel = PlainChannel{};
}

void PlainStereo::processFloat(const float* in0, const float* in1, float* out0, float* out1,
                               std::int32_t frames, float freq, double sampleRate) {
    const double k = plainCoefficient(freq, sampleRate);
    if (frames <= 0) return;
    plainRecover(left);
    plainRecover(right);
    // Both inputs of a frame are read before either output is written, so the buffers may be
    // shared or crossed.
    for (std::int32_t i = 0; i < frames; ++i) {
        const double xL = plainReplace(static_cast<double>(in0[i]), noiseL);
        const double xR = plainReplace(static_cast<double>(in1[i]), noiseR);
        const double yL = plainSample(left, xL, k);
        const double yR = plainSample(right, xR, k);
        plainAdvancePair(noiseL, noiseR);
        out0[i] = plainDither(yL, noiseL);
        out1[i] = plainDither(yR, noiseR);
    }
}

void PlainStereo::processDouble(const double* in0, const double* in1, double* out0, double* out1,
                                std::int32_t frames, float freq, double sampleRate) {
    const double k = plainCoefficient(freq, sampleRate);
    if (frames <= 0) return;
    plainRecover(left);
    plainRecover(right);
    for (std::int32_t i = 0; i < frames; ++i) {
        const double xL = plainReplace(in0[i], noiseL);
        const double xR = plainReplace(in1[i], noiseR);
        const double yL = plainSample(left, xL, k);
        const double yR = plainSample(right, xR, k);
        // The words advance although no dither is added here, because the next frame's replacement
        // reads them.
        plainAdvancePair(noiseL, noiseR);
        out0[i] = yL;
        out1[i] = yR;
    }
}

void PlainMono::process(const float* source, float* destination, std::uint32_t frames,
                        std::uint32_t stride, float freq, double sampleRate) {
    const double k = plainCoefficient(freq, sampleRate);
    if (frames == 0) return;
    plainRecover(channel);
    for (std::uint32_t j = 0; j < frames; ++j) {
        const std::size_t at = static_cast<std::size_t>(j) * stride;
        const double x = plainReplace(static_cast<double>(source[at]), noise);
        const double y = plainSample(channel, x, k);
        noise = plainAdvance(noise);
        destination[at] = plainDitherExtended(y, noise);
    }
}

}  // namespace mavrel::reference

#pragma once
// One channel's signal transform: a one-pole lowpass, a quartic shaper driven
// by 0.96 x lowpass, a difference-chain gain and the lowpass subtraction.
// Every line is one IEEE double operation in the order written; the build
// forbids contraction into fma, so the only fused operation is the explicit one.

#include <cmath>

#include "engine/exact_fma.h"

namespace mavrel {

struct ChannelState {
    double lowpass = 0.0;
    double history[4] = {0.0, 0.0, 0.0, 0.0};  // c0..c3 of the last shaped sample
};

// Coefficient for one block. The square is the product f * f, which is the
// correctly rounded square that pow(f, 2.0) must give; the rate is multiplied by
// the double nearest 1/44100 rather than divided by 44100 (the two differ in the
// last bit at some rates). Above 1 the one-pole overshoots and from 2 on it
// diverges, so the coefficient is bounded to 1; that bound is never reached at
// 11025 Hz or above with Freq in 0..1, and a NaN stays NaN.
inline double blockCoefficient(float freq, double sampleRate) {
    const double f = static_cast<double>(freq) * 0.5;
    const double p = f * f;
    const double d = sampleRate * 2.2675736961451248e-05;
    const double k = p / d;
    return k > 1.0 ? 1.0 : k;
}

// A state holding a NaN or an infinity would stay so for ever; block
// processors call this at the start of every block of at least one frame, so
// one bad input sample or setting spoils no more than the block it came in.
inline bool isFinite(const ChannelState& state) {
    return std::isfinite(state.lowpass) && std::isfinite(state.history[0]) &&
           std::isfinite(state.history[1]) && std::isfinite(state.history[2]) &&
           std::isfinite(state.history[3]);
}

inline void resetIfNonFinite(ChannelState& state) {
    if (!isFinite(state)) state = ChannelState{};
}

inline double processSample(ChannelState& state, double x, double k) {
    state.lowpass = ((1.0 - k) * state.lowpass) + (x * k);
    double v = x;
    if (std::fabs(state.lowpass) > 1.18e-37) {  // NaN fails: the shaper is skipped
        const double g = state.lowpass * 0.96;
        const double t = x * g;
        const double s = t * t;
        const double a = s * -0.166666666666666;
        const double y = exactFma(a, s, t);
        const double q = y / g;
        const double c0 = x - q;
        const double c1 = state.history[0] - c0;
        const double c2 = state.history[1] - c1;
        const double c3 = state.history[2] - c2;
        const double c4 = state.history[3] - c3;
        state.history[0] = c0;
        state.history[1] = c1;
        state.history[2] = c2;
        state.history[3] = c3;
        const double gain =
            ((std::fabs(c2) * 0.0618 + 1.0) - std::fabs(c3) * 0.05982) + std::fabs(c4) * 0.0206;
        v = q * gain;
    }
    return v - (state.lowpass * 0.92);
}

}  // namespace mavrel

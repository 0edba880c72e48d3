#include "tools/render/default_signal.h"

#include <cmath>
#include <cstdint>

namespace mavrel::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Short raised-cosine edges so tones and bursts start and stop without a click
// of their own (the clicks section has deliberate ones).
double edge(int i, int length, int ramp) {
    if (i < ramp) return 0.5 - 0.5 * std::cos(kPi * i / ramp);
    if (i >= length - ramp) return 0.5 - 0.5 * std::cos(kPi * (length - 1 - i) / ramp);
    return 1.0;
}

}  // namespace

std::vector<double> defaultSignal() {
    const int rate = kDefaultSignalRate;
    const int total = 6 * rate;
    std::vector<double> s(static_cast<std::size_t>(total) * 2, 0.0);
    auto put = [&](int frame, double left, double right) {
        s[static_cast<std::size_t>(frame) * 2] = left;
        s[static_cast<std::size_t>(frame) * 2 + 1] = right;
    };

    // 0 - 2 s: exponential sweep 20 Hz to 20 kHz at -6 dBFS, both sides.
    {
        const int length = 2 * rate;
        const double f0 = 20.0, f1 = 20000.0;
        const double duration = static_cast<double>(length) / rate;
        const double rateOfRise = std::log(f1 / f0);
        for (int i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double phase = 2.0 * kPi * f0 * duration / rateOfRise * (std::exp(t / duration * rateOfRise) - 1.0);
            const double v = 0.5 * std::sin(phase) * edge(i, length, rate / 100);
            put(i, v, v);
        }
    }
    // 2 - 3 s: chords, 110 + 1760 Hz on the left, 440 + 7040 Hz on the right.
    {
        const int start = 2 * rate, length = rate;
        for (int i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double e = 0.25 * edge(i, length, rate / 100);
            put(start + i, e * (std::sin(2 * kPi * 110 * t) + std::sin(2 * kPi * 1760 * t)),
                e * (std::sin(2 * kPi * 440 * t) + std::sin(2 * kPi * 7040 * t)));
        }
    }
    // 3 - 4.5 s: three 0.25 s bursts of white noise, 0.25 s of exact zeros
    // after each; a fixed xorshift generator keeps them identical everywhere.
    {
        std::uint32_t word = 0x6d617672u;
        auto next = [&word]() {
            word ^= word << 13;
            word ^= word >> 17;
            word ^= word << 5;
            return static_cast<double>(word) / 4294967296.0 - 0.5;
        };
        const int start = 3 * rate, burst = rate / 4;
        for (int b = 0; b < 3; ++b) {
            const double level = 0.7 / (1 << b);
            for (int i = 0; i < burst; ++i) {
                const double e = level * edge(i, burst, rate / 200);
                const double l = next(), r = next();
                put(start + b * 2 * burst + i, e * l, e * r);
            }
        }
    }
    // 4.5 - 5 s: clicks, one every 0.1 s, alternating sides.
    {
        const int start = 9 * rate / 2;
        for (int c = 0; c < 5; ++c) {
            const int frame = start + c * rate / 10;
            if (c % 2 == 0) {
                put(frame, 0.8, 0.0);
            } else {
                put(frame, 0.0, 0.8);
            }
        }
    }
    // 5 - 6 s: true silence, left as zeros.
    return s;
}

}  // namespace mavrel::render

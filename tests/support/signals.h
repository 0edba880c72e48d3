#pragma once
// Deterministic test signals that reach every branch of the processing: loud
// and quiet material, exact silence, values around the silence threshold and
// the lowpass guard, and denormals.

#include <cstdint>
#include <vector>

namespace mavrel::test {

// A small fixed generator, so the signals are the same on every platform.
class SignalGenerator {
public:
    explicit SignalGenerator(std::uint64_t seed) : state_(seed * 2 + 1) {}

    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    // Uniform in [-1, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }

    // Mostly music-like values with a share of the awkward ones mixed in.
    double sample() {
        switch (next() % 16) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return uniform() * 1.18e-23 * 2.0;  // either side of the threshold
            case 3: return (next() & 1) ? 1.18e-23 : -1.18e-23;
            case 4: return uniform() * 1e-37;
            case 5: return uniform() * 1e-300;  // double subnormal range reaches
            case 6: return static_cast<double>(static_cast<float>(uniform() * 1e-39));
            default: return uniform();
        }
    }

private:
    std::uint64_t state_;
};

// n samples; runs of exact silence every so often.
inline std::vector<double> testSignal(std::uint64_t seed, std::size_t n) {
    SignalGenerator g(seed);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = (i / 512) % 7 == 3 ? 0.0 : g.sample();
    }
    return out;
}

inline std::vector<float> toFloat(const std::vector<double>& in) { return std::vector<float>(in.begin(), in.end()); }

}  // namespace mavrel::test

#pragma once
// Long random scenarios for the differential tests: blocks of random length
// (0, 1 and odd counts included) with Freq, sample rate, precision and buffer
// arrangement changing between blocks, over signals of every kind the
// processing must get right. Seeded, and the same on every target.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mavrel::reference {

// splitmix64: the same numbers everywhere.
class ScenarioRandom {
public:
    explicit ScenarioRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    // Uniform in [-1, 1), exactly from the bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }

private:
    std::uint64_t state_;
};

enum class SignalKind { noise, loud, silence, thresholds, denormals, nonFinite, sweep, mixed };
inline constexpr SignalKind kSignalKinds[] = {
    SignalKind::noise,     SignalKind::loud,      SignalKind::silence, SignalKind::thresholds,
    SignalKind::denormals, SignalKind::nonFinite, SignalKind::sweep,   SignalKind::mixed};

// One sample of the kind; `phase` runs on across calls for the sweep.
template <typename Sample>
Sample scenarioSample(ScenarioRandom& r, SignalKind kind, double& phase) {
    constexpr bool single = sizeof(Sample) == sizeof(float);
    switch (kind) {
        case SignalKind::noise: return static_cast<Sample>(r.unit());
        case SignalKind::loud: {
            // Large values, up to the type's largest finite ones.
            const double scale = single ? 3.4e38 : 1e300;
            const double magnitudes[] = {2.0, 1e3, 1e10, 1e30, scale};
            return static_cast<Sample>(r.unit() * magnitudes[r.below(5)]);
        }
        case SignalKind::silence: return r.below(2) ? Sample(0.0) : Sample(-0.0);
        case SignalKind::thresholds: {
            // Either side of the silence threshold and of the shaper's guard.
            const double edges[] = {1.18e-23, 1.18e-37, 1.18e-37 / 0.92, 1e-30};
            double v = edges[r.below(4)];
            const int step = static_cast<int>(r.below(5)) - 2;
            Sample s = static_cast<Sample>(v);
            for (int i = 0; i < step; ++i)
                s = std::nextafter(s, std::numeric_limits<Sample>::max());
            for (int i = 0; i > step; --i) s = std::nextafter(s, Sample(0));
            return r.below(2) ? s : -s;
        }
        case SignalKind::denormals: {
            const double tiny = single ? 1e-39 : 1e-310;
            return static_cast<Sample>(r.unit() * tiny);
        }
        case SignalKind::nonFinite: {
            if (r.below(64) != 0) return static_cast<Sample>(r.unit() * 0.5);
            const Sample specials[] = {
                std::numeric_limits<Sample>::quiet_NaN(), -std::numeric_limits<Sample>::quiet_NaN(),
                std::numeric_limits<Sample>::infinity(), -std::numeric_limits<Sample>::infinity()};
            return specials[r.below(4)];
        }
        case SignalKind::sweep: {
            phase += 1e-5 + phase * 1e-6;
            return static_cast<Sample>(0.9 * std::sin(phase * phase));
        }
        case SignalKind::mixed: break;
    }
    const SignalKind pick = kSignalKinds[r.below(7)];
    return scenarioSample<Sample>(r, pick, phase);
}

// How the host hands over the buffers of a block.
enum class Arrangement { separate, inPlace, crossed };

struct BlockPlan {
    std::int32_t frames;
    float freq;
    double rate;
    Arrangement arrangement;
    bool single;  // single or double precision (the Audio Unit: always single)
    SignalKind kind;
};

// The next block: mostly ordinary settings, now and then an extreme one.
inline BlockPlan nextBlock(ScenarioRandom& r, std::int32_t maxFrames) {
    BlockPlan plan{};
    switch (r.below(8)) {
        case 0: plan.frames = 0; break;
        case 1: plan.frames = 1; break;
        case 2: plan.frames = static_cast<std::int32_t>(r.below(16)) * 2 + 1; break;
        default:
            plan.frames =
                static_cast<std::int32_t>(r.below(static_cast<std::uint32_t>(maxFrames) + 1));
    }
    const float freqs[] = {0.5f,   0.0f, 1.0f,  0.25f,
                           1e-20f, 1.5f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
    const std::uint32_t f = r.below(12);
    plan.freq = f < 8 ? freqs[f] : static_cast<float>(r.unit() * 0.5 + 0.5);
    if (f == 7 && r.below(4) != 0) plan.freq = 0.75f;  // NaN only now and then
    const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 11025.0, 8000.0, 4000.0};
    const std::uint32_t q = r.below(10);
    plan.rate = q < 8 ? rates[q] : 1000.0 + static_cast<double>(r.below(200000));
    plan.arrangement = static_cast<Arrangement>(r.below(3));
    plan.single = r.below(2) == 0;
    plan.kind = kSignalKinds[r.below(8)];
    return plan;
}

// Equal bits, or both NaN (no payload is part of the result).
template <typename Sample>
bool sameSample(Sample a, Sample b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace mavrel::reference

#pragma once
// Audio that does not repeat, as a host feeds it: one long signal per kind
// (full-scale noise, silence, denormals) that every benchmarked path reads
// block by block, moving on by each block and wrapping only at the end.
// Rendering one block again and again would let the branch predictor learn
// the block and the caches hold it; 8 M samples (32 MB as float, 64 MB as
// double) are far more than either holds.
//
// Channel c of a path reads the same signal a fixed distance further on, so
// every channel sees its own samples without a copy per channel.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/signals.h"

namespace mavrel::bench {

inline constexpr std::size_t kStreamFrames = std::size_t(1) << 23;
inline constexpr std::size_t kLargestBlock = 4096;
// Far apart and not a divisor of the length, so no two channels meet.
inline constexpr std::size_t kChannelDistance = 1'000'003;

template <typename Sample>
class StreamingSignal {
public:
    // kind: "noise" (uniform in [-1, 1)), "silent" (zeros) or "denormal"
    // (subnormal in the sample type itself).
    explicit StreamingSignal(const std::string& kind)
        : samples_(kStreamFrames + kLargestBlock, Sample(0)) {
        mavrel::test::SignalGenerator g(7);
        const double tiny = std::is_same_v<Sample, float> ? 1e-40 : 1e-310;
        const double scale = kind == "noise" ? 1.0 : kind == "denormal" ? tiny : 0.0;
        if (scale != 0.0) {
            for (std::size_t i = 0; i < kStreamFrames; ++i) {
                samples_[i] = static_cast<Sample>(g.uniform() * scale);
            }
        }
        // The first block again past the end: a block starting anywhere
        // before the end reads on contiguously.
        for (std::size_t i = 0; i < kLargestBlock; ++i) samples_[kStreamFrames + i] = samples_[i];
    }

    // One signal per kind and sample type for the whole run, made on first use.
    static const StreamingSignal& of(const std::string& kind) {
        static std::map<std::string, std::unique_ptr<StreamingSignal>> made;
        auto& signal = made[kind];
        if (!signal) signal = std::make_unique<StreamingSignal>(kind);
        return *signal;
    }

    // Channel c's frames from `position` on (position < kStreamFrames,
    // at most kLargestBlock of them).
    const Sample* at(std::size_t position, unsigned channel) const {
        return samples_.data() + (position + channel * kChannelDistance) % kStreamFrames;
    }

private:
    std::vector<Sample> samples_;
};

// Where a path's next block starts.
class StreamCursor {
public:
    // The current block's start; the next one begins `frames` later.
    std::size_t take(std::size_t frames) {
        const std::size_t start = position_;
        position_ += frames;
        if (position_ >= kStreamFrames) position_ -= kStreamFrames;
        return start;
    }

private:
    std::size_t position_ = 0;
};

}  // namespace mavrel::bench

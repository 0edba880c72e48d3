#pragma once
// Single-precision audio channels, each with its own noise word and the
// extended-precision output dither: the Audio Unit kernels' blocks. Samples
// are `stride` apart in source and destination; each is read before its
// position is written, so source and destination may be the same.

#include <cstddef>
#include <cstdint>

#include "engine/channel_kernel.h"
#include "engine/settings.h"

namespace mavrel {

// One channel's memory, word and samples for a block.
struct ChannelRun {
    ChannelState& state;
    std::uint32_t& noise;
    const float* source;
    float* destination;
};

// frames == 0 reads, writes and changes nothing.
void processChannelBlock(ChannelState& state, std::uint32_t& noise, const float* source,
                         float* destination, std::uint32_t frames, std::size_t stride,
                         const Settings& settings, double sampleRate);

// Two channels at once, in the two lanes of one register, each with exactly
// the results of its own processChannelBlock. Neither channel's samples may
// lie among the other's (separate buffers, or two channels of one
// interleaved buffer).
void processChannelPair(ChannelRun first, ChannelRun second, std::uint32_t frames,
                        std::size_t stride, const Settings& settings, double sampleRate);

}  // namespace mavrel

#pragma once
// One channel of single-precision audio with its own noise word and the
// extended-precision output dither: the Audio Unit kernel's block. Samples
// are `stride` apart in source and destination; each is read before its
// position is written, so source and destination may be the same.

#include <cstddef>
#include <cstdint>

#include "engine/channel_kernel.h"
#include "engine/settings.h"

namespace mavrel {

// frames == 0 reads, writes and changes nothing.
void processChannelBlock(ChannelState& state, std::uint32_t& noise, const float* source,
                         float* destination, std::uint32_t frames, std::size_t stride,
                         const Settings& settings, double sampleRate);

}  // namespace mavrel

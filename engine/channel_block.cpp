#include "engine/channel_block.h"

#include "engine/block_loops.h"
#include "engine/exact_fma.h"

namespace mavrel {

void processChannelBlock(ChannelState& state, std::uint32_t& noise, const float* source,
                         float* destination, std::uint32_t frames, std::size_t stride, float freq,
                         double sampleRate) {
    const double k = blockCoefficient(freq, sampleRate);
    if (frames == 0) return;
    resetIfNonFinite(state);
    const ChannelRun channel{state, noise, source, destination};
    (detail::useHardwareFma ? detail::channelExtendedLoopFma
                            : detail::channelExtendedLoopSse2)(channel, frames, stride, k);
}

void processChannelPair(ChannelRun first, ChannelRun second, std::uint32_t frames,
                        std::size_t stride, float freq, double sampleRate) {
    const double k = blockCoefficient(freq, sampleRate);
    if (frames == 0) return;
    resetIfNonFinite(first.state);
    resetIfNonFinite(second.state);
    (detail::useHardwareFma ? detail::channelPairLoopFma
                            : detail::channelPairLoopSse2)(first, second, frames, stride, k);
}

}  // namespace mavrel

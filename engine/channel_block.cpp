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
#if MAVREL_X86_BLOCK_LOOPS
    if (detail::useHardwareFma) {
        detail::channelExtendedLoopFma(state, noise, source, destination, frames, stride, k);
    } else {
        detail::channelExtendedLoopSse2(state, noise, source, destination, frames, stride, k);
    }
#else
    detail::channelExtendedLoopPortable(state, noise, source, destination, frames, stride, k);
#endif
}

}  // namespace mavrel

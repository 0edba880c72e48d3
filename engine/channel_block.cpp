/*
 * Prepares a block of one or two channels and hands it to a sample loop. The build target fixes
 * the candidate loops, and detail::useHardwareFma picks between them on each call. Both entry
 * points derive the coefficient, leave on an empty block, clear non-finite state and only then
 * start the loop, which loads that state at its start.
 */
#include "engine/channel_block.h"

#include "engine/block_loops.h"
#include "engine/exact_fma.h"

namespace mavrel {
namespace {

using ChannelLoop = void (*)(ChannelRun, std::uint32_t, std::size_t, double);
using PairLoop = void (*)(ChannelRun, ChannelRun, std::uint32_t, std::size_t, double);

#if MAVREL_X86_BLOCK_LOOPS
constexpr ChannelLoop kChannelLoopWithFma = detail::channelExtendedLoopFma;
constexpr ChannelLoop kChannelLoop = detail::channelExtendedLoopSse2;
constexpr PairLoop kPairLoopWithFma = detail::channelPairLoopFma;
constexpr PairLoop kPairLoop = detail::channelPairLoopSse2;
#else
// Both choices are the same loop here, so the flag changes nothing.
constexpr ChannelLoop kChannelLoopWithFma = detail::channelExtendedLoopPortable;
constexpr ChannelLoop kChannelLoop = detail::channelExtendedLoopPortable;
constexpr PairLoop kPairLoopWithFma = detail::channelPairLoopPortable;
constexpr PairLoop kPairLoop = detail::channelPairLoopPortable;
#endif

}  // namespace

void processChannelBlock(ChannelState& state, std::uint32_t& noise, const float* source,
                         float* destination, std::uint32_t frames, std::size_t stride,
                         const Settings& settings, double sampleRate) {
    // With freq 1 at 44100 Hz, f is 0.5 and k about 0.25.
    const double k = blockCoefficient(settings.freq, sampleRate);
    if (frames == 0) return;
    resetIfNonFinite(state);
    // Holds references, so the loop's final state and word reach the caller.
    const ChannelRun channel{state, noise, source, destination};
    (detail::useHardwareFma ? kChannelLoopWithFma : kChannelLoop)(channel, frames, stride, k);
}

void processChannelPair(ChannelRun first, ChannelRun second, std::uint32_t frames,
                        std::size_t stride, const Settings& settings, double sampleRate) {
    const double k = blockCoefficient(settings.freq, sampleRate);
    if (frames == 0) return;
    // Each state is tested alone, so a NaN in one channel leaves the other's memory intact.
    resetIfNonFinite(first.state);
    resetIfNonFinite(second.state);
    (detail::useHardwareFma ? kPairLoopWithFma : kPairLoop)(first, second, frames, stride, k);
}

}  // namespace mavrel

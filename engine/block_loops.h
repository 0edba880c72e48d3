#pragma once
// The block loops behind StereoProcessor and processChannelBlock, compiled
// twice: once for any x86 CPU with SSE2 (block_loops_sse2.cpp, the fma from
// the software routine) and once for CPUs with AVX and FMA3
// (block_loops_fma.cpp, the instruction inline). Which one runs is chosen
// once per block.
//
// Both channels of a stereo pair run in the two lanes of one SSE2 register
// (in the AVX form of the stereo loops, two frames of both in one 256-bit
// register): each lane performs exactly the operations of processSample in
// the same order, so each gives that function's bits. The shaper's guard is a
// per-lane mask, the channel memory lives in registers for the whole block
// and is written back once.

#include <cstddef>
#include <cstdint>

#include "engine/channel_block.h"
#include "engine/channel_kernel.h"

// Off x86 (WebAssembly) one portable loop of each kind takes their place
// (block_loops_portable.cpp), with the software fma.
#if defined(__x86_64__) || defined(__i386__)
#define MAVREL_X86_BLOCK_LOOPS 1
#else
#define MAVREL_X86_BLOCK_LOOPS 0
#endif

namespace mavrel::detail {

// One stereo block of frames >= 1 with the block coefficient k.
struct StereoLoopState {
    ChannelState& left;
    ChannelState& right;
    std::uint32_t& noiseL;
    std::uint32_t& noiseR;
};

#if MAVREL_X86_BLOCK_LOOPS
void stereoFloatLoopSse2(StereoLoopState s, const float* in0, const float* in1, float* out0,
                         float* out1, std::int32_t frames, double k);
void stereoDoubleLoopSse2(StereoLoopState s, const double* in0, const double* in1, double* out0,
                          double* out1, std::int32_t frames, double k);
void stereoFloatLoopFma(StereoLoopState s, const float* in0, const float* in1, float* out0,
                        float* out1, std::int32_t frames, double k);
void stereoDoubleLoopFma(StereoLoopState s, const double* in0, const double* in1, double* out0,
                         double* out1, std::int32_t frames, double k);

// Audio Unit channels (frames >= 1), samples `stride` apart, with the
// extended-precision dither: two channels in the two lanes, or one alone.
void channelPairLoopSse2(ChannelRun first, ChannelRun second, std::uint32_t frames,
                         std::size_t stride, double k);
void channelPairLoopFma(ChannelRun first, ChannelRun second, std::uint32_t frames,
                        std::size_t stride, double k);
void channelExtendedLoopSse2(ChannelRun channel, std::uint32_t frames, std::size_t stride,
                             double k);
void channelExtendedLoopFma(ChannelRun channel, std::uint32_t frames, std::size_t stride, double k);
#else
void stereoFloatLoopPortable(StereoLoopState s, const float* in0, const float* in1, float* out0,
                             float* out1, std::int32_t frames, double k);
void stereoDoubleLoopPortable(StereoLoopState s, const double* in0, const double* in1, double* out0,
                              double* out1, std::int32_t frames, double k);
void channelPairLoopPortable(ChannelRun first, ChannelRun second, std::uint32_t frames,
                             std::size_t stride, double k);
void channelExtendedLoopPortable(ChannelRun channel, std::uint32_t frames, std::size_t stride,
                                 double k);
#endif

}  // namespace mavrel::detail

#pragma once
// The Mavrel Audio Unit effect: the parameter table's rows as global-scope
// parameters (the row's ID), one kernel per channel, everything else from
// the effect base. The brackets above each host-facing function give the
// thread and state it is called in ([render-thread & initialized]); every one
// also answers safely outside them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include "AUEffectBase.h"
#include "core/identity.h"
#include "engine/channel_block.h"
#include "engine/channel_kernel.h"

namespace mavrel::au {

inline constexpr UInt32 kMavrelVersion = identity::kAuVersion;

class Mavrel : public AUEffectBase {
public:
    // [any thread, from the open selector]
    explicit Mavrel(ComponentInstance component);
    ~Mavrel() override;

    // [any thread]
    UInt32 Version() override { return kMavrelVersion; }
    // [main-thread & !initialized]
    OSStatus Initialize() override;
    // [any thread]
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, Boolean& outWritable) override;
    // [any thread]
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
    // [any thread]
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID parameter,
                              AudioUnitParameterInfo& info) override;
    // [any thread]
    OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID parameter,
                                      CFArrayRef* strings) override;
    // The base's formats, at a rate the core accepts.
    // [main-thread]
    bool ValidFormat(AudioUnitScope scope, AudioUnitElement element,
                     const AudioStreamBasicDescription& format) override;
    // [any thread]
    Float64 GetLatency() override;
    // [any thread]
    Float64 GetTailTime() override;
    // [any thread]
    bool SupportsTail() override { return true; }
    // The class-info data: the core's block of every parameter's value.
    // [any thread]
    std::vector<UInt8> SaveStateData() override;
    // [any thread]
    OSStatus RestoreStateData(const UInt8* block, std::size_t length) override;
    // [main-thread & initializing]
    AUKernelBase* NewKernel() override;
    // The kernels run two channels at a time, in the two lanes of one
    // register (an odd last channel alone), each with exactly its own
    // results; bypassed, the base copies.
    // [render-thread & initialized]
    void ProcessBufferLists(const AudioBufferList& input, AudioBufferList& output, UInt32 start,
                            UInt32 frames, bool& ioSilence) override;

    // One channel: the engine's channel transform and noise word, with the
    // extended-precision output dither.
    //
    // Threads: Reset comes from host threads while Process runs on the render
    // thread, so only Process touches the state and the word. Reset draws the
    // fresh word at once (the next rand() draw, as a serial host expects) and
    // leaves it for the next Process, which starts from it and the zero state.
    class MavrelKernel : public AUKernelBase {
    public:
        explicit MavrelKernel(AUEffectBase* owner) : AUKernelBase(owner) {}
        ~MavrelKernel() override;
        // Zero state and a fresh word from the next rand() draw, in force
        // from the next Process on.
        // [any thread]
        void Reset() override;
        // A call with frames starts from the pending reset, if any; then a
        // state that holds a non-finite value (a NaN or infinite sample or
        // setting in an earlier call) starts again from the zero state, the
        // word carrying on.
        // [render-thread & initialized]
        void Process(const Float32* source, Float32* destination, UInt32 frames, UInt32 stride,
                     bool& ioSilence) override;
        // This channel's part of a slice with frames, after the pending reset if any.
        // [render-thread & initialized]
        ChannelRun Prepare(const Float32* source, Float32* destination);

    private:
        static constexpr std::uint64_t kResetPending = std::uint64_t(1) << 32;
        static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                      "the pending reset is one lock-free word");

        // kResetPending | the new word while a reset waits, else 0.
        std::atomic<std::uint64_t> pendingReset{0};
        ChannelState state;
        std::uint32_t noise = 1;  // replaced by the reset that precedes every render
    };
};

}  // namespace mavrel::au

// The component's only exported symbol: every Component Manager request for
// every instance. `instance` is the stored object (null before open).
// [any thread] each request runs on its caller's thread, Render on the render thread
extern "C" __attribute__((visibility("default"))) OSStatus MavrelEntry(
    ComponentParameters* params, mavrel::au::Mavrel* instance);

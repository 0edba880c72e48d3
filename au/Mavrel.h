#pragma once
// The Mavrel Audio Unit effect: one "Freq" parameter (global scope, ID 0),
// one kernel per channel, everything else from the effect base.

#include <cstdint>

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include "AUEffectBase.h"
#include "core/identity.h"
#include "engine/channel_kernel.h"

namespace mavrel::au {

inline constexpr UInt32 kMavrelVersion = identity::kAuVersion;

class Mavrel : public AUEffectBase {
public:
    explicit Mavrel(ComponentInstance component);
    ~Mavrel() override;

    UInt32 Version() override { return kMavrelVersion; }
    OSStatus Initialize() override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                             AudioUnitElement element, UInt32& outDataSize,
                             Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID parameter,
                              AudioUnitParameterInfo& info) override;
    OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID parameter,
                                      CFArrayRef* strings) override;
    Float64 GetLatency() override;
    Float64 GetTailTime() override;
    bool SupportsTail() override { return true; }
    AUKernelBase* NewKernel() override;

    // One channel: the engine's channel transform and noise word, with the
    // extended-precision output dither.
    class MavrelKernel : public AUKernelBase {
    public:
        explicit MavrelKernel(AUEffectBase* owner) : AUKernelBase(owner) {}
        ~MavrelKernel() override;
        // Zero state and a fresh word from the next rand() draws.
        void Reset() override;
        void Process(const Float32* source, Float32* destination, UInt32 frames, UInt32 stride,
                     bool& ioSilence) override;

    private:
        ChannelState state;
        std::uint32_t noise = 1;  // replaced by the reset that precedes every render
    };
};

}  // namespace mavrel::au

// The component's only exported symbol: every Component Manager request for
// every instance. `instance` is the stored object (null before open).
extern "C" __attribute__((visibility("default"))) OSStatus MavrelEntry(ComponentParameters* params,
                                                                       mavrel::au::Mavrel* instance);

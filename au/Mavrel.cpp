#include "Mavrel.h"

#include <cstddef>

#include "au/extended_dither.h"
#include "engine/noise.h"
#include "engine/parameter_model.h"

namespace {
const CFStringRef kParameterAName = CFSTR("Freq");
}

extern "C" OSStatus MavrelEntry(ComponentParameters* params, Mavrel* instance) {
    return ComponentEntryPoint<Mavrel>::Dispatch(params, instance);
}

Mavrel::Mavrel(ComponentInstance component) : AUEffectBase(component, true) {
    CreateElements();
    Globals()->UseIndexedParameters(1);
    SetParameter(0, mavrel::kFreqDefault);
}

Mavrel::~Mavrel() = default;

OSStatus Mavrel::Initialize() {
    const OSStatus status = AUEffectBase::Initialize();
    if (status == noErr) Reset(kAudioUnitScope_Global, 0);
    return status;
}

OSStatus Mavrel::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, UInt32& outDataSize,
                                 Boolean& outWritable) {
    return AUEffectBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus Mavrel::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             void* outData) {
    return AUEffectBase::GetProperty(id, scope, element, outData);
}

OSStatus Mavrel::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID parameter,
                                  AudioUnitParameterInfo& info) {
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (scope != kAudioUnitScope_Global || parameter != 0) return kAudioUnitErr_InvalidParameter;
    info.cfNameString = kParameterAName;
    info.flags |= kAudioUnitParameterFlag_HasCFNameString;
    CFStringGetCString(kParameterAName, info.name, sizeof info.name, kCFStringEncodingUTF8);
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = mavrel::kFreqMinimum;
    info.maxValue = mavrel::kFreqMaximum;
    info.defaultValue = mavrel::kFreqDefault;
    return noErr;
}

OSStatus Mavrel::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

// Zero samples of latency and tail, in seconds at the output rate.
Float64 Mavrel::GetLatency() { return (1.0 / GetSampleRate()) * 0.0; }
Float64 Mavrel::GetTailTime() { return (1.0 / GetSampleRate()) * 0.0; }

AUKernelBase* Mavrel::NewKernel() { return new MavrelKernel(this); }

Mavrel::MavrelKernel::~MavrelKernel() = default;

void Mavrel::MavrelKernel::Reset() {
    pendingReset.store(kResetPending | mavrel::seedNoise(), std::memory_order_release);
}

void Mavrel::MavrelKernel::Process(const Float32* source, Float32* destination, UInt32 frames,
                                   UInt32 stride, bool&) {
    if (frames == 0) return;
    if (pendingReset.load(std::memory_order_relaxed) != 0) {
        const std::uint64_t reset = pendingReset.exchange(0, std::memory_order_acquire);
        if (reset != 0) {
            state = mavrel::ChannelState{};
            noise = static_cast<std::uint32_t>(reset);
        }
    }
    mavrel::resetIfNonFinite(state);
    const double k = mavrel::blockCoefficient(GetParameter(0), GetSampleRate());
    for (UInt32 j = 0; j < frames; ++j) {
        const std::size_t at = std::size_t(j) * stride;
        const double x = mavrel::replaceSilence(static_cast<double>(source[at]), noise);
        const double y = mavrel::processSample(state, x, k);
        noise = mavrel::advanceNoise(noise);
        destination[at] = mavrel::ditherToFloatExtended(y, noise);
    }
}

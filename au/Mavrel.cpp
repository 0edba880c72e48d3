#include "Mavrel.h"

#include <cstddef>

#include "engine/channel_block.h"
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
    state = mavrel::ChannelState{};
    noise = mavrel::seedNoise();
}

void Mavrel::MavrelKernel::Process(const Float32* source, Float32* destination, UInt32 frames,
                                   UInt32 stride, bool&) {
    mavrel::processChannelBlock(state, noise, source, destination, frames, stride, GetParameter(0),
                                GetSampleRate());
}

#include "Mavrel.h"

#include <cstddef>

#include "core/parameters.h"
#include "core/sample_rate.h"
#include "core/state_codec.h"
#include "engine/channel_block.h"
#include "engine/noise.h"

extern "C" OSStatus MavrelEntry(ComponentParameters* params, mavrel::au::Mavrel* instance) {
    return ComponentEntryPoint<mavrel::au::Mavrel>::Dispatch(params, instance);
}

namespace mavrel::au {
namespace {

// CFSTR takes only a literal: each row's name literal from the table's rows.
#define MAVREL_AU_PARAMETER_NAME(id, name, ...) CFSTR(name),
const CFStringRef kParameterNames[] = {MAVREL_PARAMETER_ROWS(MAVREL_AU_PARAMETER_NAME)};
#undef MAVREL_AU_PARAMETER_NAME
static_assert(sizeof kParameterNames / sizeof kParameterNames[0] == kParameterCount,
              "a name for every row");

// Every parameter's current value, as the engine takes them.
template <typename Unit>
Settings currentSettings(const Unit& unit) {
    return collectSettings([&unit](const ParameterInfo& row) { return unit.GetParameter(row.id); });
}

// Asks for the first lines of every channel's input of a slice at once, so
// that input not yet in the caches arrives for all channels together rather
// than channel by channel as each one's loop reaches it. Only addresses
// inside the slice, which the base has checked to be readable.
void prefetchSlice(const AudioBufferList& input, UInt32 start, UInt32 frames, UInt32 stride) {
    constexpr std::size_t kLine = 64;
    constexpr std::size_t kMostBytes = 512;  // the rest the processor's own prefetch streams in
    const std::size_t bytes = std::size_t(frames) * stride * sizeof(Float32);
    const std::size_t first = bytes < kMostBytes ? bytes : kMostBytes;
    for (UInt32 b = 0; b < input.mNumberBuffers; ++b) {
        const char* from = static_cast<const char*>(input.mBuffers[b].mData) +
                           std::size_t(start) * stride * sizeof(Float32);
        for (std::size_t at = 0; at < first; at += kLine) __builtin_prefetch(from + at);
        __builtin_prefetch(from + first - 1);
    }
}

AudioUnitParameterUnit auUnit(ParameterUnit unit) {
    switch (unit) {
        case ParameterUnit::generic: break;
    }
    return kAudioUnitParameterUnit_Generic;
}

}  // namespace

Mavrel::Mavrel(ComponentInstance component) : AUEffectBase(component, true) {
    CreateElements();
    Globals()->UseIndexedParameters(static_cast<UInt32>(kParameterCount));
    for (const ParameterInfo& row : kParameters) SetParameter(row.id, row.defaultValue);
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
    const ParameterInfo* row = findParameter(parameter);
    if (scope != kAudioUnitScope_Global || row == nullptr) return kAudioUnitErr_InvalidParameter;
    const CFStringRef name = kParameterNames[row->id];
    info.cfNameString = name;
    info.flags |= kAudioUnitParameterFlag_HasCFNameString;
    CFStringGetCString(name, info.name, sizeof info.name, kCFStringEncodingUTF8);
    info.unit = auUnit(row->unit);
    info.minValue = row->minimum;
    info.maxValue = row->maximum;
    info.defaultValue = row->defaultValue;
    return noErr;
}

OSStatus Mavrel::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

// The base's formats, at a rate the core accepts.
bool Mavrel::ValidFormat(AudioUnitScope scope, AudioUnitElement element,
                         const AudioStreamBasicDescription& format) {
    return isAcceptedSampleRate(format.mSampleRate) &&
           AUEffectBase::ValidFormat(scope, element, format);
}

// Zero samples of latency and tail, in seconds at the output rate.
Float64 Mavrel::GetLatency() { return (1.0 / GetSampleRate()) * 0.0; }
Float64 Mavrel::GetTailTime() { return (1.0 / GetSampleRate()) * 0.0; }

std::vector<UInt8> Mavrel::SaveStateData() {
    SavedParameter saved[kParameterCount];
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        saved[i] = {kParameters[i].id, Globals()->GetParameter(kParameters[i].id)};
    }
    return encodeClassInfoData(saved, kParameterCount);
}

// Saved values are stored as they stand: a host's own state is not bounded.
OSStatus Mavrel::RestoreStateData(const UInt8* block, std::size_t length) {
    const auto saved =
        decodeClassInfoData(block, length, static_cast<std::uint32_t>(kParameterCount));
    if (!saved) return kAudioUnitErr_InvalidPropertyValue;
    for (const SavedParameter& parameter : *saved)
        Globals()->SetParameter(parameter.id, parameter.value);
    return noErr;
}

AUKernelBase* Mavrel::NewKernel() { return new MavrelKernel(this); }

Mavrel::MavrelKernel::~MavrelKernel() = default;

void Mavrel::MavrelKernel::Reset() {
    pendingReset.store(kResetPending | seedNoise(), std::memory_order_release);
}

ChannelRun Mavrel::MavrelKernel::Prepare(const Float32* source, Float32* destination) {
    if (pendingReset.load(std::memory_order_relaxed) != 0) {
        const std::uint64_t reset = pendingReset.exchange(0, std::memory_order_acquire);
        if (reset != 0) {
            state = ChannelState{};
            noise = static_cast<std::uint32_t>(reset);
        }
    }
    return {state, noise, source, destination};
}

void Mavrel::MavrelKernel::Process(const Float32* source, Float32* destination, UInt32 frames,
                                   UInt32 stride, bool&) {
    if (frames == 0) return;
    const ChannelRun run = Prepare(source, destination);
    processChannelBlock(run.state, run.noise, run.source, run.destination, frames, stride,
                        currentSettings(*this), GetSampleRate());
}

// The channels' samples are addressed as the base addresses them: one
// interleaved buffer (channel i from sample i, stride = channel count) or one
// buffer per channel (stride 1).
void Mavrel::ProcessBufferLists(const AudioBufferList& input, AudioBufferList& output, UInt32 start,
                                UInt32 frames, bool& ioSilence) {
    const UInt32 channels = KernelCount();
    if (IsBypassEffect() || frames == 0 || channels == 0) {
        AUEffectBase::ProcessBufferLists(input, output, start, frames, ioSilence);
        return;
    }
    const bool interleaved = output.mNumberBuffers == 1;
    const UInt32 stride = interleaved ? channels : 1;
    const auto channel = [&](UInt32 i) {
        const UInt32 buffer = interleaved ? 0 : i;
        const std::size_t at = std::size_t(start) * stride + (interleaved ? i : 0);
        return static_cast<MavrelKernel*>(GetKernel(i))
            ->Prepare(static_cast<const Float32*>(input.mBuffers[buffer].mData) + at,
                      static_cast<Float32*>(output.mBuffers[buffer].mData) + at);
    };
    // One pair's loop reads its input as soon as it starts; only the pairs
    // after it can gain.
    if (channels > 2) prefetchSlice(input, start, frames, stride);
    // The parameters and the rate are read once for the slice, for every channel alike.
    const Settings settings = currentSettings(*this);
    const double rate = GetSampleRate();
    UInt32 i = 0;
    for (; i + 1 < channels; i += 2) {
        processChannelPair(channel(i), channel(i + 1), frames, stride, settings, rate);
    }
    if (i < channels) {
        const ChannelRun last = channel(i);
        processChannelBlock(last.state, last.noise, last.source, last.destination, frames, stride,
                            settings, rate);
    }
}

}  // namespace mavrel::au

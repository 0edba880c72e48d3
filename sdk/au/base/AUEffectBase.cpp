/*
 * Runs an effect as a set of kernels, one per channel, and answers the two properties it adds.
 * Initialize brings the kernel list to the output's channel count, ProcessBufferLists then hands
 * each kernel its channel of the slice, and Cleanup or the destructor deletes the kernels.
 * Rendering takes the channel count from the list, so Initialize must have succeeded first. The
 * bypass flag is atomic because a property call may write it while a render reads it.
 */
#include "AUEffectBase.h"

#include <cstring>

// Defined here because the header completes AUEffectBase only after the kernel class; the owner
// must be non-null and outlive the kernel.
Float64 AUKernelBase::GetSampleRate() const { return mAudioUnit->GetSampleRate(); }

AudioUnitParameterValue AUKernelBase::GetParameter(AudioUnitParameterID id) const {
    return mAudioUnit->GetParameter(id);
}

AUEffectBase::AUEffectBase(ComponentInstance instance, bool inProcessesInPlace)
    : AUBase(instance), mProcessesInPlace(inProcessesInPlace) {}

AUEffectBase::~AUEffectBase() {
    for (AUKernelBase* kernel : mKernelList) delete kernel;
}

OSStatus AUEffectBase::Initialize() {
    const AUIOElement& input = *GetInput();
    const AUIOElement& output = *GetOutput();
    const UInt32 channels = output.NumberChannels();
    if (channels == 0 || input.NumberChannels() != channels) return kAudioUnitErr_FormatNotSupported;
    // Each kernel gets one stride for source and destination alike.
    if (channels > 1 && input.IsInterleaved() != output.IsInterleaved()) {
        // With one channel both layouts come to stride 1, so a mismatch is let through there.
        return kAudioUnitErr_FormatNotSupported;
    }
    // With room for every channel set aside, push_back cannot throw after release has given up the
    // kernel, which would leak it.
    mKernelList.reserve(channels);
    while (mKernelList.size() > channels) {
        delete mKernelList.back();
        mKernelList.pop_back();
    }
    // Kernels from an earlier Initialize are kept: going from one channel to two makes only one
    // more.
    while (mKernelList.size() < channels) {
        std::unique_ptr<AUKernelBase> kernel(NewKernel());
        // Kernels made so far stay in the list, for Cleanup or the destructor to delete.
        if (!kernel) return kAudioUnitErr_FailedInitialization;
        mKernelList.push_back(kernel.release());
    }
    for (UInt32 i = 0; i < channels; ++i) mKernelList[i]->SetChannelNum(i);
    return noErr;
}

void AUEffectBase::Cleanup() {
    for (AUKernelBase* kernel : mKernelList) delete kernel;
    mKernelList.clear();
}

OSStatus AUEffectBase::Reset(AudioUnitScope scope, AudioUnitElement element) {
    for (AUKernelBase* kernel : mKernelList) kernel->Reset();
    return AUBase::Reset(scope, element);
}

// Turning bypass off resets the kernels; the reset is posted before the render
// thread can see bypass off, so no slice runs on the state from before it.
void AUEffectBase::SetBypassEffect(bool bypass) {
    if (!bypass && IsBypassEffect() && IsInitialized()) Reset(kAudioUnitScope_Global, 0);
    // Pairs with the acquire load in IsBypassEffect: a thread that reads this false also sees what
    // Reset wrote before it.
    mBypassEffect.store(bypass, std::memory_order_release);
}

namespace {

using Row = AUPropertyRow;

// Rows of this class are only ever found for an AUEffectBase.
AUEffectBase& Effect(AUBase& unit) { return static_cast<AUEffectBase&>(unit); }

UInt32 Flag(const void* in) {
    UInt32 value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

OSStatus PutFlag(void* out, bool on) {
    const UInt32 value = on ? 1 : 0;
    std::memcpy(out, &value, sizeof value);
    return noErr;
}

constexpr AUPropertyRow kEffectProperties[] = {
    Row::Of(kAudioUnitProperty_BypassEffect, Row::kGlobal, sizeof(UInt32))
        .Reads([](AUBase& unit, AudioUnitScope, AudioUnitElement, void* out) {
            return PutFlag(out, Effect(unit).IsBypassEffect());
        })
        .Writes([](AUBase& unit, AudioUnitScope, AudioUnitElement, const void* in) {
            Effect(unit).SetBypassEffect(Flag(in) != 0);
            return OSStatus(noErr);
        })
        .Notifies(),
    Row::Of(kAudioUnitProperty_InPlaceProcessing, Row::kGlobal, sizeof(UInt32))
        .Reads([](AUBase& unit, AudioUnitScope, AudioUnitElement, void* out) {
            return PutFlag(out, Effect(unit).ProcessesInPlace());
        })
        .Writes([](AUBase& unit, AudioUnitScope, AudioUnitElement, const void* in) {
            Effect(unit).SetProcessesInPlace(Flag(in) != 0);
            return OSStatus(noErr);
        })
        .Notifies(),
};
static_assert(Row::WellFormed(kEffectProperties));

}  // namespace

const AUPropertyRow* AUEffectBase::FindPropertyRow(AudioUnitPropertyID id) const {
    // Searched first, so a row here wins over a base row with the same id.
    if (const AUPropertyRow* row = AUPropertyRow::Find(kEffectProperties, id)) return row;
    return AUBase::FindPropertyRow(id);
}

void AUEffectBase::ProcessBufferLists(const AudioBufferList& input, AudioBufferList& output, UInt32 start,
                                      UInt32 frames, bool& ioSilence) {
    const UInt32 channels = KernelCount();
    if (IsBypassEffect()) {
        for (UInt32 i = 0; i < output.mNumberBuffers; ++i) {
            const UInt32 perFrame = output.mBuffers[i].mNumberChannels;
            // The offset counts samples, not frames: start 64 in a two-channel interleaved buffer
            // skips 128 floats.
            const auto* from = static_cast<const Float32*>(input.mBuffers[i].mData) + std::size_t(start) * perFrame;
            auto* to = static_cast<Float32*>(output.mBuffers[i].mData) + std::size_t(start) * perFrame;
            if (from != to) std::memmove(to, from, sizeof(Float32) * frames * perFrame);
        }
        // ioSilence stays as it came, since the output now equals the input.
        return;
    }
    if (output.mNumberBuffers == 1) {
        const auto* from = static_cast<const Float32*>(input.mBuffers[0].mData) + std::size_t(start) * channels;
        auto* to = static_cast<Float32*>(output.mBuffers[0].mData) + std::size_t(start) * channels;
        for (UInt32 i = 0; i < channels; ++i) {
            // All kernels share one ioSilence, so a kernel that set it back to true would hide the
            // sound of an earlier channel.
            mKernelList[i]->Process(from + i, to + i, frames, channels, ioSilence);
        }
    } else {
        for (UInt32 i = 0; i < channels; ++i) {
            const auto* from = static_cast<const Float32*>(input.mBuffers[i].mData) + start;
            auto* to = static_cast<Float32*>(output.mBuffers[i].mData) + start;
            mKernelList[i]->Process(from, to, frames, 1, ioSilence);
        }
    }
}

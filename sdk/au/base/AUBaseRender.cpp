// AUBase's render path: the render buffers (sized at Initialize), scheduled
// parameter events, render notifications and the slice itself, which
// allocates nothing and takes no lock.
#include <algorithm>
#include <cstring>

#include "AUBase.h"
#include "DenormalModes.h"

void AUBufferStorage::Allocate(UInt32 buffers, UInt32 channelsPerBuffer, UInt32 frames) {
    const std::size_t listBytes = offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * buffers;
    std::vector<std::uint64_t> words((listBytes + 7) / 8 + 1, 0);
    const std::size_t bufferSamples = std::size_t(channelsPerBuffer) * frames;
    std::vector<Float32> samples(bufferSamples * buffers, 0.0f);
    mListWords.swap(words);
    mSamples.swap(samples);
    mBuffers = buffers;
    mChannelsPerBuffer = channelsPerBuffer;
    mBufferSamples = bufferSamples;
}

void AUBufferStorage::Release() {
    std::vector<std::uint64_t>().swap(mListWords);
    std::vector<Float32>().swap(mSamples);
    mBuffers = 0;
    mBufferSamples = 0;
}

inline AudioBufferList& AUBufferStorage::Prepare(UInt32 frames) {
    auto* list = reinterpret_cast<AudioBufferList*>(mListWords.data());
    list->mNumberBuffers = mBuffers;
    for (UInt32 i = 0; i < mBuffers; ++i) {
        AudioBuffer& buffer = list->mBuffers[i];
        buffer.mNumberChannels = mChannelsPerBuffer;
        buffer.mDataByteSize = frames * mChannelsPerBuffer * 4;
        buffer.mData = Samples(i);
    }
    return *list;
}

inline AudioBufferList& AUBufferStorage::Alias(const AudioBufferList& other) {
    auto* list = reinterpret_cast<AudioBufferList*>(mListWords.data());
    list->mNumberBuffers = mBuffers;
    for (UInt32 i = 0; i < mBuffers; ++i) list->mBuffers[i] = other.mBuffers[i];
    return *list;
}

void AUBase::AllocateRenderBuffers() {
    const UInt32 frames = GetMaxFramesPerSlice();
    AUBufferStorage input;
    AUBufferStorage output;
    input.Allocate(mInput->NumberBuffers(), mInput->ChannelsPerBuffer(), frames);
    output.Allocate(mOutput->NumberBuffers(), mOutput->ChannelsPerBuffer(), frames);
    std::swap(mInputBuffers, input);
    std::swap(mOutputBuffers, output);
}

inline void AUBase::TakePendingReset() {
    if (!mResetPending.load(std::memory_order_relaxed)) return;
    if (!mResetPending.exchange(false, std::memory_order_acquire)) return;
    mSilentInputFrames = 0;
    mScheduledEventCount = 0;
}

OSStatus AUBase::ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) {
    if (count == 0) return noErr;
    if (events == nullptr) return paramErr;
    TakePendingReset();  // a reset drops the events scheduled before it, not these
    if (count > kMaxScheduledEvents - mScheduledEventCount) return paramErr;
    for (UInt32 i = 0; i < count; ++i) {
        const AudioUnitParameterEvent& event = events[i];
        if (event.scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
        AUElement* holder = GetElement(event.scope, event.element);
        if (holder == nullptr) return kAudioUnitErr_InvalidElement;
        if (holder != mGlobal.get() || !holder->HasParameter(event.parameter)) {
            return kAudioUnitErr_InvalidParameter;
        }
        if (event.eventType != kParameterEvent_Immediate && event.eventType != kParameterEvent_Ramped) {
            return paramErr;
        }
    }
    std::copy(events, events + count, mScheduledEvents + mScheduledEventCount);
    mScheduledEventCount += count;
    return noErr;
}

namespace {

// Claims a slot at an even sequence for a change; the matching Publish ends it.
template <typename Slot>
bool ClaimForChange(Slot& slot, UInt32 sequence) {
    if ((sequence & 1) != 0 ||
        !slot.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire)) {
        return false;
    }
    std::atomic_thread_fence(std::memory_order_release);
    return true;
}

template <typename Slot>
void Publish(Slot& slot, UInt32 claimed, AURenderCallback proc, void* refCon) {
    slot.refCon.store(refCon, std::memory_order_relaxed);
    slot.proc.store(proc, std::memory_order_relaxed);
    slot.sequence.store(claimed + 2, std::memory_order_release);
}

}  // namespace

OSStatus AUBase::AddRenderNotify(AURenderCallback proc, void* refCon) {
    if (proc == nullptr) return paramErr;
    for (UInt32 i = 0; i < kMaxRenderNotifications; ++i) {
        RenderNotification& slot = mRenderNotifications[i];
        const UInt32 sequence = slot.sequence.load(std::memory_order_acquire);
        if (slot.proc.load(std::memory_order_relaxed) != nullptr) continue;
        if (!ClaimForChange(slot, sequence)) continue;
        Publish(slot, sequence, proc, refCon);
        UInt32 used = mRenderNotificationSlotsUsed.load(std::memory_order_relaxed);
        while (used < i + 1 &&
               !mRenderNotificationSlotsUsed.compare_exchange_weak(used, i + 1, std::memory_order_release)) {
        }
        return noErr;
    }
    return memFullErr;
}

OSStatus AUBase::RemoveRenderNotify(AURenderCallback proc, void* refCon) {
    if (proc == nullptr) return paramErr;
    for (RenderNotification& slot : mRenderNotifications) {
        const UInt32 sequence = slot.sequence.load(std::memory_order_acquire);
        if (slot.proc.load(std::memory_order_relaxed) != proc ||
            slot.refCon.load(std::memory_order_relaxed) != refCon) {
            continue;
        }
        // A failed claim means another thread changed the slot meanwhile.
        if (ClaimForChange(slot, sequence)) Publish(slot, sequence, nullptr, nullptr);
    }
    return noErr;
}

void AUBase::Notify(UInt32 used, AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* data) {
    for (UInt32 i = 0; i < used; ++i) {
        RenderNotification& slot = mRenderNotifications[i];
        const UInt32 before = slot.sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) continue;
        const AURenderCallback proc = slot.proc.load(std::memory_order_relaxed);
        void* const refCon = slot.refCon.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (proc == nullptr || slot.sequence.load(std::memory_order_relaxed) != before) continue;
        AudioUnitRenderActionFlags notifyFlags = flags;
        proc(refCon, &notifyFlags, timeStamp, bus, frames, data);
    }
}

// The formats cannot change while initialised, so the render buffers' shape,
// fixed at Initialize, is the formats' shape.
inline OSStatus AUBase::CheckOutputList(const AudioBufferList& list, UInt32 frames) const {
    const UInt32 channels = mOutputBuffers.ChannelsPerBuffer();
    if (list.mNumberBuffers != mOutputBuffers.NumberBuffers()) return paramErr;
    const UInt32 bytes = frames * channels * 4;
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = list.mBuffers[i];
        if (buffer.mNumberChannels != channels) return paramErr;
        if (buffer.mData != nullptr && buffer.mDataByteSize < bytes) return paramErr;
    }
    return noErr;
}

// What the input supplier handed back must be readable in full.
inline OSStatus AUBase::CheckPulledList(const AudioBufferList& list, UInt32 frames) const {
    const UInt32 channels = mInputBuffers.ChannelsPerBuffer();
    if (list.mNumberBuffers != mInputBuffers.NumberBuffers()) return paramErr;
    const UInt32 bytes = frames * channels * 4;
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = list.mBuffers[i];
        if (buffer.mNumberChannels != channels || buffer.mData == nullptr || buffer.mDataByteSize < bytes) {
            return paramErr;
        }
    }
    return noErr;
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                          UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) {
    if (!IsInitialized()) return kAudioUnitErr_Uninitialized;
    if (ioActionFlags == nullptr || inTimeStamp == nullptr || ioData == nullptr) return paramErr;
    // A render that reaches this unit again before it returns would never
    // end: a cycle of connections, or a supplier or notification that renders
    // the unit it serves.
    const RenderInProgress inProgress(mRendering);
    if (!inProgress.first()) return kAudioUnitErr_CannotDoInCurrentContext;
    if (inBusNumber != 0) return kAudioUnitErr_InvalidElement;
    if (inNumberFrames > GetMaxFramesPerSlice()) return kAudioUnitErr_TooManyFramesToProcess;
    if (const OSStatus status = CheckOutputList(*ioData, inNumberFrames)) return status;
    if (!mInput->HasSource()) return kAudioUnitErr_NoConnection;

    // Buffers the host left without memory get the unit's own.
    const UInt32 bytes = inNumberFrames * mOutputBuffers.ChannelsPerBuffer() * 4;
    for (UInt32 i = 0; i < ioData->mNumberBuffers; ++i) {
        AudioBuffer& buffer = ioData->mBuffers[i];
        if (buffer.mData == nullptr) buffer.mData = mOutputBuffers.Samples(i);
        buffer.mDataByteSize = bytes;
    }

    // Only the slots ever used, and no call at all while none is: most hosts
    // register no notification.
    if (const UInt32 used = mRenderNotificationSlotsUsed.load(std::memory_order_acquire)) {
        Notify(used, *ioActionFlags | kAudioUnitRenderAction_PreRender, inTimeStamp, inBusNumber, inNumberFrames,
               ioData);
    }
    OSStatus status = noErr;
    if (inNumberFrames > 0) status = RenderSlice(*ioActionFlags, inTimeStamp, inNumberFrames, *ioData);
    AudioUnitRenderActionFlags post = *ioActionFlags | kAudioUnitRenderAction_PostRender;
    if (status != noErr) {
        post |= kAudioUnitRenderAction_PostRenderError;
        mLastRenderError.store(status, std::memory_order_relaxed);
    }
    if (const UInt32 used = mRenderNotificationSlotsUsed.load(std::memory_order_acquire)) {
        Notify(used, post, inTimeStamp, inBusNumber, inNumberFrames, ioData);
    }
    return status;
}

// The output is flagged silent once the input has been silent for the unit's
// latency plus tail, counted in frames of the output rate.
inline bool AUBase::OutputFollowsSilentInput(bool inputSilent, UInt32 frames) {
    if (!inputSilent) {
        mSilentInputFrames = 0;
        return false;
    }
    mSilentInputFrames += frames;
    const double needed = (GetLatency() + GetTailTime()) * GetSampleRate();
    return static_cast<double>(mSilentInputFrames) >= needed;
}

OSStatus AUBase::RenderSlice(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp* inTimeStamp,
                             UInt32 frames, AudioBufferList& ioData) {
    TakePendingReset();
    const bool inPlace = ProcessesInPlace();
    // In place, the input is pulled straight into the output buffers, yet
    // through a list of the unit's own: a supplier may point the list it gets
    // at memory of its own or spoil it, and the host's list must go on naming
    // the host's buffers. Initialize made both sides the same shape.
    AudioBufferList& input = inPlace ? mInputBuffers.Alias(ioData) : mInputBuffers.Prepare(frames);
    AudioUnitRenderActionFlags pullFlags = 0;
    OSStatus status;
    if (mInput->mRenderCallback.inputProc != nullptr) {
        status = mInput->mRenderCallback.inputProc(mInput->mRenderCallback.inputProcRefCon, &pullFlags, inTimeStamp, 0,
                                                   frames, &input);
    } else {
        status = AudioUnitRender(mInput->mConnection.sourceAudioUnit, &pullFlags, inTimeStamp,
                                 mInput->mConnection.sourceOutputNumber, frames, &input);
    }
    if (status != noErr) return status;
    if ((status = CheckPulledList(input, frames)) != noErr) return status;

    const bool inputSilent = (pullFlags & kAudioUnitRenderAction_OutputIsSilence) != 0;
    bool silence = OutputFollowsSilentInput(inputSilent, frames);
    {
        DenormalModes flushing;
        if (mScheduledEventCount == 0) {  // the rule: the slice whole
            ProcessBufferLists(input, ioData, 0, frames, silence);
        } else {
            ProcessWithScheduledParameters(input, ioData, frames, silence);
        }
    }
    if (silence) {
        ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        if (!inPlace) {
            for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i) {
                std::memset(ioData.mBuffers[i].mData, 0, ioData.mBuffers[i].mDataByteSize);
            }
        }
    } else {
        ioActionFlags &= ~static_cast<AudioUnitRenderActionFlags>(kAudioUnitRenderAction_OutputIsSilence);
    }
    return noErr;
}

// Scheduled events split the slice: each sub-slice is processed with the
// values in force at its start. A ramp cannot be followed by this base (no
// parameter announces ramping), so it acts as an immediate change to its end
// value where it ends. Changes at or beyond the slice's end apply after it.
void AUBase::ProcessWithScheduledParameters(const AudioBufferList& input, AudioBufferList& output, UInt32 frames,
                                            bool& ioSilence) {
    struct Change {
        UInt32 offset;
        AudioUnitParameterID id;
        AudioUnitParameterValue value;
    };
    Change changes[kMaxScheduledEvents];
    UInt32 count = 0;
    for (UInt32 i = 0; i < mScheduledEventCount; ++i) {
        const AudioUnitParameterEvent& event = mScheduledEvents[i];
        Change change{0, event.parameter, 0.0f};
        if (event.eventType == kParameterEvent_Immediate) {
            change.offset = event.eventValues.immediate.bufferOffset;
            change.value = event.eventValues.immediate.value;
        } else {
            const SInt64 end =
                SInt64(event.eventValues.ramp.startBufferOffset) + SInt64(event.eventValues.ramp.durationInFrames);
            change.offset = end <= 0 ? 0 : static_cast<UInt32>(std::min<SInt64>(end, frames));
            change.value = event.eventValues.ramp.endValue;
        }
        change.offset = std::min(change.offset, frames);
        // Insertion keeps events of the same offset in the order scheduled.
        UInt32 j = count++;
        for (; j > 0 && changes[j - 1].offset > change.offset; --j) changes[j] = changes[j - 1];
        changes[j] = change;
    }
    mScheduledEventCount = 0;

    UInt32 start = 0;
    for (UInt32 i = 0; i < count; ++i) {
        if (changes[i].offset > start) {
            ProcessBufferLists(input, output, start, changes[i].offset - start, ioSilence);
            start = changes[i].offset;
        }
        mGlobal->SetParameter(changes[i].id, changes[i].value);
    }
    if (start < frames) ProcessBufferLists(input, output, start, frames - start, ioSilence);
}

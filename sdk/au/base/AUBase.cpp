#include "AUBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DenormalModes.h"

namespace {

// Argument i of a request: the first bytes of slot i + 1, which on x86-64
// (little-endian) are the low bytes of the `long`.
template <typename T>
T Argument(const ComponentParameters* params, int index) {
    T value;
    std::memcpy(&value,
                reinterpret_cast<const unsigned char*>(params) + offsetof(ComponentParameters, params) +
                    sizeof(long) * static_cast<std::size_t>(index + 1),
                sizeof value);
    return value;
}

AudioStreamBasicDescription FloatFormat(Float64 rate, UInt32 channels, bool interleaved) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked |
                          (interleaved ? 0u : static_cast<UInt32>(kAudioFormatFlagIsNonInterleaved));
    format.mBitsPerChannel = 32;
    format.mChannelsPerFrame = channels;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4 * (interleaved ? channels : 1);
    format.mBytesPerPacket = format.mBytesPerFrame;
    return format;
}

bool ValidRate(Float64 rate) { return std::isfinite(rate) && rate > 0.0; }

// 32-bit native float, one frame per packet, 1 to kMaxChannels channels.
bool SupportedFormat(const AudioStreamBasicDescription& f) {
    constexpr UInt32 refused = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger |
                               kAudioFormatFlagIsNonMixable;
    if (!ValidRate(f.mSampleRate) || f.mFormatID != kAudioFormatLinearPCM) return false;
    if ((f.mFormatFlags & kAudioFormatFlagIsFloat) == 0 || (f.mFormatFlags & refused) != 0) return false;
    if (f.mBitsPerChannel != 32 || f.mFramesPerPacket != 1) return false;
    if (f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > AUBase::kMaxChannels) return false;
    const bool interleaved = (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
    const UInt32 bytesPerFrame = 4 * (interleaved ? f.mChannelsPerFrame : 1);
    return f.mBytesPerFrame == bytesPerFrame && f.mBytesPerPacket == bytesPerFrame;
}

}  // namespace

// ---------------------------------------------------------------- elements

void AUElement::UseIndexedParameters(UInt32 count) {
    auto parameters = std::make_unique<std::atomic<AudioUnitParameterValue>[]>(count);
    for (UInt32 i = 0; i < count; ++i) parameters[i].store(0.0f, std::memory_order_relaxed);
    mParameters = std::move(parameters);
    mParameterCount = count;
}

AUIOElement::AUIOElement() : mFormat(FloatFormat(44100.0, 2, false)) {}

bool AUIOElement::IsInterleaved() const {
    return (mFormat.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
}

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

AudioBufferList& AUBufferStorage::Prepare(UInt32 frames) {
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

AudioBufferList& AUBufferStorage::Alias(const AudioBufferList& other) {
    auto* list = reinterpret_cast<AudioBufferList*>(mListWords.data());
    list->mNumberBuffers = mBuffers;
    for (UInt32 i = 0; i < mBuffers; ++i) list->mBuffers[i] = other.mBuffers[i];
    return *list;
}

// ---------------------------------------------------------------- unit

AUBase::AUBase(ComponentInstance instance) : ComponentBase(instance) {}

AUBase::~AUBase() = default;

void AUBase::CreateElements() {
    if (mGlobal) return;
    mGlobal = std::make_unique<AUElement>();
    mInput = std::make_unique<AUIOElement>();
    mOutput = std::make_unique<AUIOElement>();
}

AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element) {
    if (element != 0) return nullptr;
    switch (scope) {
        case kAudioUnitScope_Global: return mGlobal.get();
        case kAudioUnitScope_Input: return mInput.get();
        case kAudioUnitScope_Output: return mOutput.get();
        default: return nullptr;
    }
}

AudioUnitParameterValue AUBase::GetParameter(AudioUnitParameterID id) const {
    return mGlobal->HasParameter(id) ? mGlobal->GetParameter(id) : 0.0f;
}

void AUBase::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (mGlobal->HasParameter(id)) mGlobal->SetParameter(id, value);
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) {
    mResetPending.store(true, std::memory_order_release);
    return noErr;
}

void AUBase::TakePendingReset() {
    if (!mResetPending.load(std::memory_order_relaxed)) return;
    if (!mResetPending.exchange(false, std::memory_order_acquire)) return;
    mSilentInputFrames = 0;
    mScheduledEventCount = 0;
}

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&,
                                 Boolean&) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*,
                             UInt32) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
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

OSStatus AUBase::DoInitialize() {
    if (IsInitialized()) return noErr;
    AllocateRenderBuffers();
    const OSStatus status = Initialize();
    if (status != noErr) {
        Cleanup();
        mInputBuffers.Release();
        mOutputBuffers.Release();
        return status;
    }
    mInitialized.store(true, std::memory_order_relaxed);
    return noErr;
}

OSStatus AUBase::DoUninitialize() {
    if (!IsInitialized()) return noErr;
    mInitialized.store(false, std::memory_order_relaxed);
    Cleanup();
    mInputBuffers.Release();
    mOutputBuffers.Release();
    mScheduledEventCount = 0;
    return noErr;
}

OSStatus AUBase::DispatchReset(AudioUnitScope scope, AudioUnitElement element) {
    if (scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
    return Reset(scope, element);
}

// ---------------------------------------------------------------- properties

namespace {

// Where a property lives: the base checks scope and element before anything else.
enum class Where { Global, InputOutput, Input, AnyScope };

bool PlaceOf(AudioUnitPropertyID id, Where& where) {
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_SupportedNumChannels:
        case kAudioUnitProperty_MaximumFramesPerSlice:
        case kAudioUnitProperty_TailTime:
        case kAudioUnitProperty_LastRenderError: where = Where::Global; return true;
        case kAudioUnitProperty_SampleRate:
        case kAudioUnitProperty_StreamFormat: where = Where::InputOutput; return true;
        case kAudioUnitProperty_MakeConnection:
        case kAudioUnitProperty_SetRenderCallback: where = Where::Input; return true;
        case kAudioUnitProperty_ParameterList:
        case kAudioUnitProperty_ParameterInfo:
        case kAudioUnitProperty_ElementCount:
        case kAudioUnitProperty_ParameterValueStrings: where = Where::AnyScope; return true;
        default: return false;
    }
}

OSStatus CheckPlace(Where where, AudioUnitScope scope, AudioUnitElement element) {
    switch (where) {
        case Where::Global:
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            break;
        case Where::InputOutput:
            if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) {
                return kAudioUnitErr_InvalidScope;
            }
            break;
        case Where::Input:
            if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
            break;
        case Where::AnyScope:
            if (scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
            return noErr;  // the element is a parameter ID or unused
    }
    return element == 0 ? OSStatus(noErr) : OSStatus(kAudioUnitErr_InvalidElement);
}

}  // namespace

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, UInt32* outDataSize,
                                         Boolean* outWritable) {
    UInt32 size = 0;
    Boolean writable = false;
    Where where;
    if (!PlaceOf(id, where)) {
        const OSStatus status = GetPropertyInfo(id, scope, element, size, writable);
        if (status != noErr) return status;
    } else {
        if (const OSStatus status = CheckPlace(where, scope, element)) return status;
        switch (id) {
            case kAudioUnitProperty_ClassInfo:
                size = sizeof(CFPropertyListRef);
                writable = true;
                break;
            case kAudioUnitProperty_MakeConnection:
                size = sizeof(AudioUnitConnection);
                writable = true;
                break;
            case kAudioUnitProperty_SampleRate:
                size = sizeof(Float64);
                writable = StreamFormatWritable(scope, element);
                break;
            case kAudioUnitProperty_ParameterList:
                size = scope == kAudioUnitScope_Global
                           ? mGlobal->GetNumberOfParameters() * UInt32(sizeof(AudioUnitParameterID))
                           : 0;
                break;
            case kAudioUnitProperty_ParameterInfo:
                if (scope != kAudioUnitScope_Global || !mGlobal->HasParameter(element)) {
                    return kAudioUnitErr_InvalidParameter;
                }
                size = sizeof(AudioUnitParameterInfo);
                break;
            case kAudioUnitProperty_StreamFormat:
                size = sizeof(AudioStreamBasicDescription);
                writable = StreamFormatWritable(scope, element);
                break;
            case kAudioUnitProperty_ElementCount: size = sizeof(UInt32); break;
            case kAudioUnitProperty_Latency: size = sizeof(Float64); break;
            case kAudioUnitProperty_SupportedNumChannels: size = sizeof(AUChannelInfo); break;
            case kAudioUnitProperty_MaximumFramesPerSlice:
                size = sizeof(UInt32);
                writable = true;
                break;
            case kAudioUnitProperty_ParameterValueStrings: {
                const OSStatus status = GetParameterValueStrings(scope, element, nullptr);
                if (status != noErr) return status;
                size = sizeof(CFArrayRef);
                break;
            }
            case kAudioUnitProperty_TailTime:
                if (!SupportsTail()) return kAudioUnitErr_InvalidProperty;
                size = sizeof(Float64);
                break;
            case kAudioUnitProperty_LastRenderError: size = sizeof(OSStatus); break;
            case kAudioUnitProperty_SetRenderCallback:
                size = sizeof(AURenderCallbackStruct);
                writable = true;
                break;
        }
    }
    if (outDataSize != nullptr) *outDataSize = size;
    if (outWritable != nullptr) *outWritable = writable;
    return noErr;
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, void* outData, UInt32* ioDataSize) {
    if (id == kAudioUnitProperty_ParameterInfo) {
        // Written in place, before the parameter is known: a failing
        // description still sets its flags.
        if (const OSStatus status = CheckPlace(Where::AnyScope, scope, element)) return status;
        if (outData == nullptr || ioDataSize == nullptr || *ioDataSize < sizeof(AudioUnitParameterInfo)) {
            return paramErr;
        }
        const OSStatus status = GetParameterInfo(scope, element, *static_cast<AudioUnitParameterInfo*>(outData));
        if (status == noErr) *ioDataSize = sizeof(AudioUnitParameterInfo);
        return status;
    }
    UInt32 size = 0;
    Boolean writable = false;
    if (const OSStatus status = DispatchGetPropertyInfo(id, scope, element, &size, &writable)) {
        return status;
    }
    if (id == kAudioUnitProperty_MakeConnection || id == kAudioUnitProperty_SetRenderCallback) {
        return kAudioUnitErr_InvalidProperty;  // write-only
    }
    if (outData == nullptr || ioDataSize == nullptr || *ioDataSize < size) return paramErr;
    Where where;
    if (!PlaceOf(id, where)) {
        const OSStatus status = GetProperty(id, scope, element, outData);
        if (status == noErr) *ioDataSize = size;
        return status;
    }
    switch (id) {
        case kAudioUnitProperty_ClassInfo: {
            const OSStatus status = SaveState(static_cast<CFPropertyListRef*>(outData));
            if (status != noErr) return status;
            break;
        }
        case kAudioUnitProperty_SampleRate: {
            const Float64 rate = static_cast<AUIOElement*>(GetElement(scope, 0))->GetStreamFormat().mSampleRate;
            std::memcpy(outData, &rate, sizeof rate);
            break;
        }
        case kAudioUnitProperty_ParameterList:
            for (UInt32 i = 0; i < size / sizeof(AudioUnitParameterID); ++i) {
                const AudioUnitParameterID parameter = i;
                std::memcpy(static_cast<char*>(outData) + i * sizeof parameter, &parameter, sizeof parameter);
            }
            break;
        case kAudioUnitProperty_StreamFormat: {
            const AudioStreamBasicDescription format =
                static_cast<AUIOElement*>(GetElement(scope, 0))->GetStreamFormat();
            std::memcpy(outData, &format, sizeof format);
            break;
        }
        case kAudioUnitProperty_ElementCount: {
            const UInt32 count = 1;
            std::memcpy(outData, &count, sizeof count);
            break;
        }
        case kAudioUnitProperty_Latency: {
            const Float64 latency = GetLatency();
            std::memcpy(outData, &latency, sizeof latency);
            break;
        }
        case kAudioUnitProperty_SupportedNumChannels: {
            const AUChannelInfo info{-1, -1};
            std::memcpy(outData, &info, sizeof info);
            break;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice: {
            const UInt32 frames = GetMaxFramesPerSlice();
            std::memcpy(outData, &frames, sizeof frames);
            break;
        }
        case kAudioUnitProperty_ParameterValueStrings: {
            CFArrayRef strings = nullptr;
            const OSStatus status = GetParameterValueStrings(scope, element, &strings);
            if (status != noErr) return status;
            std::memcpy(outData, &strings, sizeof strings);
            break;
        }
        case kAudioUnitProperty_TailTime: {
            const Float64 tail = GetTailTime();
            std::memcpy(outData, &tail, sizeof tail);
            break;
        }
        case kAudioUnitProperty_LastRenderError: {
            const OSStatus last = mLastRenderError.load(std::memory_order_relaxed);
            std::memcpy(outData, &last, sizeof last);
            break;
        }
    }
    *ioDataSize = size;
    return noErr;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, const void* inData,
                                     UInt32 inDataSize) {
    Where where;
    if (!PlaceOf(id, where)) {
        const OSStatus status = SetProperty(id, scope, element, inData, inDataSize);
        if (status == noErr) PropertyChanged(id, scope, element);
        return status;
    }
    if (const OSStatus status = CheckPlace(where, scope, element)) return status;
    UInt32 size = 0;
    Boolean writable = false;
    if (const OSStatus status = DispatchGetPropertyInfo(id, scope, element, &size, &writable)) {
        return status;
    }
    if (id == kAudioUnitProperty_StreamFormat || id == kAudioUnitProperty_SampleRate) {
        writable = true;  // refused below with -10849 while initialised
    }
    if (!writable) return kAudioUnitErr_PropertyNotWritable;
    if (inData == nullptr || inDataSize != size) return paramErr;

    OSStatus status = noErr;
    switch (id) {
        case kAudioUnitProperty_ClassInfo: {
            CFPropertyListRef state;
            std::memcpy(&state, inData, sizeof state);
            status = RestoreState(state);
            break;
        }
        case kAudioUnitProperty_MakeConnection: {
            AudioUnitConnection connection;
            std::memcpy(&connection, inData, sizeof connection);
            if (connection.destInputNumber != 0) return kAudioUnitErr_InvalidElement;
            // Pulling from itself would never end.
            if (connection.sourceAudioUnit == mComponentInstance) return kAudioUnitErr_InvalidPropertyValue;
            mInput->mConnection = connection;
            if (connection.sourceAudioUnit != nullptr) mInput->mRenderCallback = {nullptr, nullptr};
            break;
        }
        case kAudioUnitProperty_SampleRate: {
            Float64 rate;
            std::memcpy(&rate, inData, sizeof rate);
            AudioStreamBasicDescription format =
                static_cast<AUIOElement*>(GetElement(scope, 0))->GetStreamFormat();
            format.mSampleRate = rate;
            if (!ValidRate(rate) || !ValidFormat(scope, 0, format)) return kAudioUnitErr_InvalidPropertyValue;
            status = SetStreamFormat(scope, format);
            break;
        }
        case kAudioUnitProperty_StreamFormat: {
            AudioStreamBasicDescription format;
            std::memcpy(&format, inData, sizeof format);
            status = SetStreamFormat(scope, format);
            break;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice: {
            UInt32 frames;
            std::memcpy(&frames, inData, sizeof frames);
            status = SetMaxFramesPerSlice(frames);
            break;
        }
        case kAudioUnitProperty_SetRenderCallback: {
            AURenderCallbackStruct callback;
            std::memcpy(&callback, inData, sizeof callback);
            mInput->mRenderCallback = callback;
            if (callback.inputProc != nullptr) mInput->mConnection = {nullptr, 0, 0};
            break;
        }
        default: return kAudioUnitErr_PropertyNotWritable;
    }
    if (status == noErr) PropertyChanged(id, scope, element);
    return status;
}

bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const AudioStreamBasicDescription& format) {
    return SupportedFormat(format);
}

OSStatus AUBase::SetStreamFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format) {
    if (!StreamFormatWritable(scope, 0)) return kAudioUnitErr_Initialized;
    if (!ValidFormat(scope, 0, format)) return kAudioUnitErr_FormatNotSupported;
    static_cast<AUIOElement*>(GetElement(scope, 0))->SetStreamFormat(format);
    return noErr;
}

// The render buffers are sized for the limit at Initialize, and a render may
// be using them on another thread: while initialised only the current value
// is accepted.
OSStatus AUBase::SetMaxFramesPerSlice(UInt32 frames) {
    if (frames == 0 || frames > kMaxFramesPerSliceLimit) return kAudioUnitErr_InvalidPropertyValue;
    if (frames == GetMaxFramesPerSlice()) return noErr;
    if (IsInitialized()) return kAudioUnitErr_Initialized;
    mMaxFramesPerSlice.store(frames, std::memory_order_relaxed);
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    // A listener may add or remove listeners, which may move the vector: walk
    // by index and call a copy of each entry.
    for (std::size_t i = 0; i < mPropertyListeners.size(); ++i) {
        const PropertyListener listener = mPropertyListeners[i];
        if (listener.id == id) listener.proc(listener.refCon, mComponentInstance, id, scope, element);
    }
}

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                     void* refCon) {
    if (proc == nullptr) return paramErr;
    mPropertyListeners.push_back({id, proc, refCon});
    return noErr;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                        void* refCon, bool matchRefCon) {
    if (proc == nullptr) return paramErr;
    mPropertyListeners.erase(
        std::remove_if(mPropertyListeners.begin(), mPropertyListeners.end(),
                       [&](const PropertyListener& l) {
                           return l.id == id && l.proc == proc && (!matchRefCon || l.refCon == refCon);
                       }),
        mPropertyListeners.end());
    return noErr;
}

// ---------------------------------------------------------------- parameters

OSStatus AUBase::DispatchGetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                      AudioUnitElement element, AudioUnitParameterValue* outValue) {
    if (outValue == nullptr) return paramErr;
    if (scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
    AUElement* holder = GetElement(scope, element);
    if (holder == nullptr) return kAudioUnitErr_InvalidElement;
    if (!holder->HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    *outValue = holder->GetParameter(id);
    return noErr;
}

OSStatus AUBase::DispatchSetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                      AudioUnitElement element, AudioUnitParameterValue value,
                                      UInt32) {
    if (scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
    AUElement* holder = GetElement(scope, element);
    if (holder == nullptr) return kAudioUnitErr_InvalidElement;
    if (!holder->HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    holder->SetParameter(id, value);
    return noErr;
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

// ---------------------------------------------------------------- render

namespace {

// Claims a slot at an even sequence for a change; the matching Publish ends it.
template <typename Slot>
bool ClaimForChange(Slot& slot, UInt32 sequence) {
    if ((sequence & 1) != 0 || !slot.sequence.compare_exchange_strong(sequence, sequence + 1,
                                                                      std::memory_order_acquire)) {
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
               !mRenderNotificationSlotsUsed.compare_exchange_weak(used, i + 1,
                                                                   std::memory_order_release)) {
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

void AUBase::Notify(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* data) {
    // Only the slots ever used: most hosts register no notification at all.
    const UInt32 used = mRenderNotificationSlotsUsed.load(std::memory_order_acquire);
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
OSStatus AUBase::CheckOutputList(const AudioBufferList& list, UInt32 frames) const {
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
OSStatus AUBase::CheckPulledList(const AudioBufferList& list, UInt32 frames) const {
    const UInt32 channels = mInputBuffers.ChannelsPerBuffer();
    if (list.mNumberBuffers != mInputBuffers.NumberBuffers()) return paramErr;
    const UInt32 bytes = frames * channels * 4;
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = list.mBuffers[i];
        if (buffer.mNumberChannels != channels || buffer.mData == nullptr ||
            buffer.mDataByteSize < bytes) {
            return paramErr;
        }
    }
    return noErr;
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags* ioActionFlags,
                          const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                          UInt32 inNumberFrames, AudioBufferList* ioData) {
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

    Notify(*ioActionFlags | kAudioUnitRenderAction_PreRender, inTimeStamp, inBusNumber,
           inNumberFrames, ioData);
    OSStatus status = noErr;
    if (inNumberFrames > 0) status = RenderSlice(*ioActionFlags, inTimeStamp, inNumberFrames, *ioData);
    AudioUnitRenderActionFlags post = *ioActionFlags | kAudioUnitRenderAction_PostRender;
    if (status != noErr) {
        post |= kAudioUnitRenderAction_PostRenderError;
        mLastRenderError.store(status, std::memory_order_relaxed);
    }
    Notify(post, inTimeStamp, inBusNumber, inNumberFrames, ioData);
    return status;
}

OSStatus AUBase::RenderSlice(AudioUnitRenderActionFlags& ioActionFlags,
                             const AudioTimeStamp* inTimeStamp, UInt32 frames,
                             AudioBufferList& ioData) {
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
        status = mInput->mRenderCallback.inputProc(mInput->mRenderCallback.inputProcRefCon,
                                                   &pullFlags, inTimeStamp, 0, frames, &input);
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
        ProcessWithScheduledParameters(input, ioData, frames, silence);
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

// The output is flagged silent once the input has been silent for the unit's
// latency plus tail, counted in frames of the output rate.
bool AUBase::OutputFollowsSilentInput(bool inputSilent, UInt32 frames) {
    if (!inputSilent) {
        mSilentInputFrames = 0;
        return false;
    }
    mSilentInputFrames += frames;
    const double needed = (GetLatency() + GetTailTime()) * GetSampleRate();
    return static_cast<double>(mSilentInputFrames) >= needed;
}

// Scheduled events split the slice: each sub-slice is processed with the
// values in force at its start. A ramp cannot be followed by this base (no
// parameter announces ramping), so it acts as an immediate change to its end
// value where it ends. Changes at or beyond the slice's end apply after it.
void AUBase::ProcessWithScheduledParameters(const AudioBufferList& input, AudioBufferList& output,
                                            UInt32 frames, bool& ioSilence) {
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
            const SInt64 end = SInt64(event.eventValues.ramp.startBufferOffset) +
                               SInt64(event.eventValues.ramp.durationInFrames);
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

// ---------------------------------------------------------------- state

#ifdef __APPLE__
namespace {

void AddNumber(CFMutableDictionaryRef dictionary, CFStringRef key, SInt32 value) {
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    if (number == nullptr) throw std::bad_alloc();
    CFDictionarySetValue(dictionary, key, number);
    CFRelease(number);
}

}  // namespace

OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    const std::vector<UInt8> block = SaveStateData();
    ComponentDescription description{};
    GetComponentInfo(reinterpret_cast<Component>(mComponentInstance), &description, nullptr,
                     nullptr, nullptr);
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (dictionary == nullptr) return memFullErr;
    try {
        AddNumber(dictionary, CFSTR("version"), 0);
        AddNumber(dictionary, CFSTR("type"), SInt32(description.componentType));
        AddNumber(dictionary, CFSTR("subtype"), SInt32(description.componentSubType));
        AddNumber(dictionary, CFSTR("manufacturer"), SInt32(description.componentManufacturer));
        CFDataRef data = CFDataCreate(nullptr, block.data(), CFIndex(block.size()));
        if (data == nullptr) throw std::bad_alloc();
        CFDictionarySetValue(dictionary, CFSTR("data"), data);
        CFRelease(data);
        CFDictionarySetValue(dictionary, CFSTR("name"), CFSTR("Untitled"));
    } catch (...) {
        CFRelease(dictionary);
        throw;
    }
    *outData = dictionary;
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef state) {
    if (state == nullptr) return paramErr;
    if (CFGetTypeID(state) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    const void* data = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("data"));
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    auto block = static_cast<CFDataRef>(data);
    const CFIndex length = CFDataGetLength(block);
    if (length < 0) return kAudioUnitErr_InvalidPropertyValue;
    return RestoreStateData(CFDataGetBytePtr(block), static_cast<std::size_t>(length));
}
#else
OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    const std::vector<UInt8> block = SaveStateData();
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, block.data(), CFIndex(block.size()));
    if (data == nullptr) return memFullErr;
    *outData = data;
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef state) {
    if (state == nullptr) return paramErr;
    if (CFGetTypeID(state) != CFDataGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    auto block = static_cast<CFDataRef>(state);
    const CFIndex length = CFDataGetLength(block);
    if (length < 0) return kAudioUnitErr_InvalidPropertyValue;
    return RestoreStateData(CFDataGetBytePtr(block), static_cast<std::size_t>(length));
}
#endif

// ---------------------------------------------------------------- dispatch

namespace {

// Which selectors the entry answers (the can-do request).
ComponentResult CanDo(SInt16 selector) {
    switch (selector) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kComponentVersionSelect:
        case kAudioUnitInitializeSelect:
        case kAudioUnitUninitializeSelect:
        case kAudioUnitGetPropertyInfoSelect:
        case kAudioUnitGetPropertySelect:
        case kAudioUnitSetPropertySelect:
        case kAudioUnitGetParameterSelect:
        case kAudioUnitSetParameterSelect:
        case kAudioUnitResetSelect:
        case kAudioUnitAddPropertyListenerSelect:
        case kAudioUnitRemovePropertyListenerSelect:
        case kAudioUnitRenderSelect:
        case kAudioUnitAddRenderNotifySelect:
        case kAudioUnitRemoveRenderNotifySelect:
        case kAudioUnitScheduleParametersSelect:
        case kAudioUnitRemovePropertyListenerWithUserDataSelect: return 1;
        default: return 0;
    }
}

OSStatus Close(AUBase* unit) {
    std::unique_ptr<AUBase> closing(unit);
    closing->PreDestructor();
    return noErr;
}

}  // namespace

OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* unit) {
    if (params == nullptr) return paramErr;
    const SInt16 selector = params->what;
    if (selector == kComponentCanDoSelect) return CanDo(Argument<SInt16>(params, 0));
    if (unit == nullptr) return badComponentInstance;

    const auto* p = params;
    switch (selector) {
        case kComponentCloseSelect:
            return Close(unit);
        case kComponentVersionSelect:
            return static_cast<OSStatus>(unit->Version());
        case kAudioUnitInitializeSelect:
            return unit->DoInitialize();
        case kAudioUnitUninitializeSelect:
            return unit->DoUninitialize();
        case kAudioUnitGetPropertyInfoSelect:
            return unit->DispatchGetPropertyInfo(Argument<AudioUnitPropertyID>(p, 0),
                                                 Argument<AudioUnitScope>(p, 1),
                                                 Argument<AudioUnitElement>(p, 2),
                                                 Argument<UInt32*>(p, 3), Argument<Boolean*>(p, 4));
        case kAudioUnitGetPropertySelect:
            return unit->DispatchGetProperty(Argument<AudioUnitPropertyID>(p, 0),
                                             Argument<AudioUnitScope>(p, 1),
                                             Argument<AudioUnitElement>(p, 2),
                                             Argument<void*>(p, 3), Argument<UInt32*>(p, 4));
        case kAudioUnitSetPropertySelect:
            return unit->DispatchSetProperty(Argument<AudioUnitPropertyID>(p, 0),
                                             Argument<AudioUnitScope>(p, 1),
                                             Argument<AudioUnitElement>(p, 2),
                                             Argument<const void*>(p, 3), Argument<UInt32>(p, 4));
        case kAudioUnitGetParameterSelect:
            return unit->DispatchGetParameter(Argument<AudioUnitParameterID>(p, 0),
                                              Argument<AudioUnitScope>(p, 1),
                                              Argument<AudioUnitElement>(p, 2),
                                              Argument<AudioUnitParameterValue*>(p, 3));
        case kAudioUnitSetParameterSelect:
            return unit->DispatchSetParameter(Argument<AudioUnitParameterID>(p, 0),
                                              Argument<AudioUnitScope>(p, 1),
                                              Argument<AudioUnitElement>(p, 2),
                                              Argument<AudioUnitParameterValue>(p, 3),
                                              Argument<UInt32>(p, 4));
        case kAudioUnitResetSelect:
            return unit->DispatchReset(Argument<AudioUnitScope>(p, 0), Argument<AudioUnitElement>(p, 1));
        case kAudioUnitAddPropertyListenerSelect:
            return unit->AddPropertyListener(Argument<AudioUnitPropertyID>(p, 0),
                                             Argument<AudioUnitPropertyListenerProc>(p, 1),
                                             Argument<void*>(p, 2));
        case kAudioUnitRemovePropertyListenerSelect:
            return unit->RemovePropertyListener(Argument<AudioUnitPropertyID>(p, 0),
                                                Argument<AudioUnitPropertyListenerProc>(p, 1),
                                                nullptr, false);
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return unit->RemovePropertyListener(Argument<AudioUnitPropertyID>(p, 0),
                                                Argument<AudioUnitPropertyListenerProc>(p, 1),
                                                Argument<void*>(p, 2), true);
        case kAudioUnitRenderSelect:
            return unit->DoRender(Argument<AudioUnitRenderActionFlags*>(p, 0),
                                  Argument<const AudioTimeStamp*>(p, 1), Argument<UInt32>(p, 2),
                                  Argument<UInt32>(p, 3), Argument<AudioBufferList*>(p, 4));
        case kAudioUnitAddRenderNotifySelect:
            return unit->AddRenderNotify(Argument<AURenderCallback>(p, 0), Argument<void*>(p, 1));
        case kAudioUnitRemoveRenderNotifySelect:
            return unit->RemoveRenderNotify(Argument<AURenderCallback>(p, 0), Argument<void*>(p, 1));
        case kAudioUnitScheduleParametersSelect:
            return unit->ScheduleParameters(Argument<const AudioUnitParameterEvent*>(p, 0),
                                            Argument<UInt32>(p, 1));
        default:
            return badComponentSelector;
    }
}

// AUBase's properties: what each answers, and the listeners that hear a change.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "AUBase.h"

namespace {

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

// AUBase's properties: the rows of the properties every unit has, the
// answers derived from them, and the listeners that hear a change.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "AUBase.h"

namespace {

using Row = AUPropertyRow;

// The finite test turns away NaN and infinity, the comparison zero and negative rates.
bool ValidRate(Float64 rate) { return std::isfinite(rate) && rate > 0.0; }

// 32-bit native float, one frame per packet, 1 to kMaxChannels channels.
bool SupportedFormat(const AudioStreamBasicDescription& f) {
    constexpr UInt32 refused =
        kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonMixable;
    if (!ValidRate(f.mSampleRate) || f.mFormatID != kAudioFormatLinearPCM) return false;
    if ((f.mFormatFlags & kAudioFormatFlagIsFloat) == 0 || (f.mFormatFlags & refused) != 0) return false;
    if (f.mBitsPerChannel != 32 || f.mFramesPerPacket != 1) return false;
    if (f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > AUBase::kMaxChannels) return false;
    const bool interleaved = (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
    // The byte counts describe one buffer. Interleaved stereo has both channels in it, so 4 * 2 =
    // 8 bytes per frame; non-interleaved stereo has one channel per buffer, so 4. With one frame
    // per packet, the packet size must be the same number.
    const UInt32 bytesPerFrame = 4 * (interleaved ? f.mChannelsPerFrame : 1);
    return f.mBytesPerFrame == bytesPerFrame && f.mBytesPerPacket == bytesPerFrame;
}

// Host buffers carry no alignment promise: values are copied in and out.
template <typename T>
OSStatus Put(void* out, const T& value) {
    std::memcpy(out, &value, sizeof value);
    return noErr;
}

template <typename T>
T Take(const void* in) {
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// The input or output element; rows that call this have only those scopes.
AUIOElement& Bus(AUBase& unit, AudioUnitScope scope) {
    // Any scope other than input yields the output element, so the scope has to be checked
    // beforehand, by CheckPlace for the rows and by SetStreamFormat for itself.
    return scope == kAudioUnitScope_Input ? *unit.GetInput() : *unit.GetOutput();
}

UInt32 ParameterCount(const AUBase& unit, AudioUnitScope scope) {
    return scope == kAudioUnitScope_Global ? unit.Globals()->GetNumberOfParameters() : 0;
}

// The rows are data that the Dispatch methods below interpret: they check scope, element,
// availability and size before calling a row's getter or setter. The lambdas can therefore rely on
// a non-null pointer, and a setter on data of exactly the row's size.
constexpr AUPropertyRow kBaseProperties[] = {
    // The saved state (see AUBaseState.cpp).
    Row::Of(kAudioUnitProperty_ClassInfo, Row::kGlobal, sizeof(CFPropertyListRef))
        .Reads([](AUBase& unit, AudioUnitScope, AudioUnitElement, void* out) {
            return unit.SaveState(static_cast<CFPropertyListRef*>(out));
        })
        .Writes([](AUBase& unit, AudioUnitScope, AudioUnitElement, const void* in) {
            return unit.RestoreState(Take<CFPropertyListRef>(in));
        })
        .Notifies(),
    // Input from another unit's output; replaces a render callback.
    Row::Of(kAudioUnitProperty_MakeConnection, Row::kInput, sizeof(AudioUnitConnection))
        .Writes([](AUBase& unit, AudioUnitScope, AudioUnitElement, const void* in) -> OSStatus {
            const auto connection = Take<AudioUnitConnection>(in);
            // The element of the request was already checked, but the structure names its
            // destination separately, and only input 0 exists.
            if (connection.destInputNumber != 0) return kAudioUnitErr_InvalidElement;
            // Pulling from itself would never end.
            if (connection.sourceAudioUnit == unit.GetComponentInstance()) {
                return kAudioUnitErr_InvalidPropertyValue;
            }
            AUIOElement& input = *unit.GetInput();
            input.mConnection = connection;
            // RenderSlice looks at the callback first, so one left in place would go on being
            // pulled instead of the new connection. A null source merely disconnects and leaves
            // the callback alone.
            if (connection.sourceAudioUnit != nullptr) input.mRenderCallback = {nullptr, nullptr};
            return noErr;
        })
        .Notifies(),
    Row::Of(kAudioUnitProperty_SampleRate, Row::kInputOutput, sizeof(Float64))
        .Reads([](AUBase& unit, AudioUnitScope scope, AudioUnitElement, void* out) {
            return Put(out, Bus(unit, scope).GetStreamFormat().mSampleRate);
        })
        .Writes([](AUBase& unit, AudioUnitScope scope, AudioUnitElement, const void* in) -> OSStatus {
            const auto rate = Take<Float64>(in);
            // Starts from the current format and replaces just the rate, so the channel layout is
            // kept.
            AudioStreamBasicDescription format = Bus(unit, scope).GetStreamFormat();
            format.mSampleRate = rate;
            // Checked here as well as in SetStreamFormat so that a bad rate is reported as an
            // invalid value, not as an unsupported format.
            if (!ValidRate(rate) || !unit.ValidFormat(scope, 0, format)) {
                return kAudioUnitErr_InvalidPropertyValue;
            }
            return unit.SetStreamFormat(scope, format);
        })
        .WritableWithFormats()
        .Notifies(),
    // The IDs 0 to n - 1 of the global element's parameters; none elsewhere.
    Row::Of(kAudioUnitProperty_ParameterList, Row::kAnyScope, 0)
        .AnyElement()
        .SizedBy([](const AUBase& unit, AudioUnitScope scope) {
            // Three global parameters give 12 bytes. Input and output scope give 0, which is a
            // valid empty list and not an error.
            return ParameterCount(unit, scope) * UInt32(sizeof(AudioUnitParameterID));
        })
        .Reads([](AUBase& unit, AudioUnitScope scope, AudioUnitElement, void* out) {
            auto* ids = static_cast<unsigned char*>(out);
            for (AudioUnitParameterID id = 0; id < ParameterCount(unit, scope); ++id) {
                // The ID doubles as the index, so ID 2 goes to byte 8. Writing through a byte
                // pointer keeps to the rule that host memory may be unaligned.
                Put(ids + id * sizeof id, id);
            }
            return OSStatus(noErr);
        }),
    // The element is the parameter ID. The subclass writes the description
    // in place, before the parameter is known: a failing one still sets its
    // flags.
    Row::Of(kAudioUnitProperty_ParameterInfo, Row::kAnyScope, sizeof(AudioUnitParameterInfo))
        .AnyElement()
        .AvailableWhen([](AUBase& unit, AudioUnitScope scope, AudioUnitElement element) {
            return scope == kAudioUnitScope_Global && unit.Globals()->HasParameter(element)
                       ? OSStatus(noErr)
                       : OSStatus(kAudioUnitErr_InvalidParameter);
        })
        .ReadsInPlace([](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, void* out) {
            return unit.GetParameterInfo(scope, element, *static_cast<AudioUnitParameterInfo*>(out));
        }),
    Row::Of(kAudioUnitProperty_StreamFormat, Row::kInputOutput, sizeof(AudioStreamBasicDescription))
        .Reads([](AUBase& unit, AudioUnitScope scope, AudioUnitElement, void* out) {
            return Put(out, Bus(unit, scope).GetStreamFormat());
        })
        .Writes([](AUBase& unit, AudioUnitScope scope, AudioUnitElement, const void* in) {
            return unit.SetStreamFormat(scope, Take<AudioStreamBasicDescription>(in));
        })
        .WritableWithFormats()
        .Notifies(),
    // One element in every scope.
    Row::Of(kAudioUnitProperty_ElementCount, Row::kAnyScope, sizeof(UInt32))
        .AnyElement()
        .Reads([](AUBase&, AudioUnitScope, AudioUnitElement, void* out) { return Put(out, UInt32(1)); }),
    Row::Of(kAudioUnitProperty_Latency, Row::kGlobal, sizeof(Float64))
        .Reads([](AUBase& unit, AudioUnitScope, AudioUnitElement, void* out) { return Put(out, unit.GetLatency()); }),
    // Any equal number of input and output channels.
    Row::Of(kAudioUnitProperty_SupportedNumChannels, Row::kGlobal, sizeof(AUChannelInfo))
        .Reads([](AUBase&, AudioUnitScope, AudioUnitElement, void* out) {
            return Put(out, AUChannelInfo{-1, -1});
        }),
    Row::Of(kAudioUnitProperty_MaximumFramesPerSlice, Row::kGlobal, sizeof(UInt32))
        .Reads([](AUBase& unit, AudioUnitScope, AudioUnitElement, void* out) {
            return Put(out, unit.GetMaxFramesPerSlice());
        })
        .Writes([](AUBase& unit, AudioUnitScope, AudioUnitElement, const void* in) {
            return unit.SetMaxFramesPerSlice(Take<UInt32>(in));
        })
        .Notifies(),
    // As the subclass answers, for the parameter the element names.
    Row::Of(kAudioUnitProperty_ParameterValueStrings, Row::kAnyScope, sizeof(CFArrayRef))
        .AnyElement()
        .AvailableWhen([](AUBase& unit, AudioUnitScope scope, AudioUnitElement element) {
            // The null pointer asks just whether strings exist, so a subclass's
            // GetParameterValueStrings must accept null and then write nothing.
            return unit.GetParameterValueStrings(scope, element, nullptr);
        })
        .Reads([](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, void* out) {
            // Starts as null so that a subclass which reports success without setting it hands the
            // host null, not an indeterminate pointer.
            CFArrayRef strings = nullptr;
            const OSStatus status = unit.GetParameterValueStrings(scope, element, &strings);
            return status != noErr ? status : Put(out, strings);
        }),
    Row::Of(kAudioUnitProperty_TailTime, Row::kGlobal, sizeof(Float64))
        .AvailableWhen([](AUBase& unit, AudioUnitScope, AudioUnitElement) {
            return unit.SupportsTail() ? OSStatus(noErr) : OSStatus(kAudioUnitErr_InvalidProperty);
        })
        .Reads([](AUBase& unit, AudioUnitScope, AudioUnitElement, void* out) { return Put(out, unit.GetTailTime()); }),
    Row::Of(kAudioUnitProperty_LastRenderError, Row::kGlobal, sizeof(OSStatus))
        .Reads([](AUBase& unit, AudioUnitScope, AudioUnitElement, void* out) {
            return Put(out, unit.GetLastRenderError());
        }),
    // Input from the host's callback; replaces a connection.
    Row::Of(kAudioUnitProperty_SetRenderCallback, Row::kInput, sizeof(AURenderCallbackStruct))
        .Writes([](AUBase& unit, AudioUnitScope, AudioUnitElement, const void* in) {
            const auto callback = Take<AURenderCallbackStruct>(in);
            AUIOElement& input = *unit.GetInput();
            input.mRenderCallback = callback;
            // The mirror of MakeConnection: installing a callback drops the connection, while a
            // null procedure clears the callback and leaves the connection as it is.
            if (callback.inputProc != nullptr) input.mConnection = {nullptr, 0, 0};
            return OSStatus(noErr);
        })
        .Notifies(),
};
static_assert(Row::WellFormed(kBaseProperties));

OSStatus CheckPlace(const AUPropertyRow& row, AudioUnitScope scope, AudioUnitElement element) {
    // The upper bound is tested first, so AUScopeBit is asked only about the global, input and
    // output scopes. A request wrong in both scope and element reports the scope.
    if (scope > kAudioUnitScope_Output || (row.scopes & AUScopeBit(scope)) == 0) {
        return kAudioUnitErr_InvalidScope;
    }
    if (row.element == Row::ElementRule::Zero && element != 0) return kAudioUnitErr_InvalidElement;
    return noErr;
}

}  // namespace

// ---------------------------------------------------------------- rows

const AUPropertyRow* AUBase::FindPropertyRow(AudioUnitPropertyID id) const {
    return AUPropertyRow::Find(kBaseProperties, id);
}

// Place comes first, then availability, then the answers. On failure neither output is written, so
// callers must not use them unless the status is noErr.
OSStatus AUBase::RowInfo(const AUPropertyRow& row, AudioUnitScope scope, AudioUnitElement element, UInt32& outDataSize,
                         Boolean& outWritable) {
    if (const OSStatus status = CheckPlace(row, scope, element)) return status;
    if (row.available != nullptr) {
        if (const OSStatus status = row.available(*this, scope, element)) return status;
    }
    // A computed size takes precedence over the fixed one, which is why the parameter list's row
    // can state 0.
    outDataSize = row.sizeOf != nullptr ? row.sizeOf(*this, scope) : row.size;
    // A row tied to the formats is reported as writable only while StreamFormatWritable allows it,
    // so the same property can change its answer over the unit's life.
    outWritable = row.writable() && (!row.writableWithFormats || StreamFormatWritable(scope, element));
    return noErr;
}

// ---------------------------------------------------------------- subclass properties

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, Boolean&) {
    // The dispatch methods come here for IDs without a row. A subclass that adds a property must
    // answer here too, since DispatchGetProperty asks for the size before it reads.
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    // By the time DispatchGetProperty calls this, the buffer is non-null and holds at least the
    // size that GetPropertyInfo gave.
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32) {
    // DispatchSetProperty hands the data over unchecked for properties without a row, so an
    // override has to test the pointer and the size itself.
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    // With this default the value strings count as unavailable, for the info request and the read
    // alike.
    return kAudioUnitErr_InvalidProperty;
}

// ---------------------------------------------------------------- requests

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         UInt32* outDataSize, Boolean* outWritable) {
    // Answers are gathered in locals, so the host may pass null for either one it does not want,
    // and a failed request changes nothing of the host's.
    UInt32 size = 0;
    Boolean writable = false;
    const AUPropertyRow* row = FindPropertyRow(id);
    const OSStatus status = row != nullptr ? RowInfo(*row, scope, element, size, writable)
                                           : GetPropertyInfo(id, scope, element, size, writable);
    if (status != noErr) return status;
    if (outDataSize != nullptr) *outDataSize = size;
    if (outWritable != nullptr) *outWritable = writable;
    return noErr;
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* outData, UInt32* ioDataSize) {
    const AUPropertyRow* row = FindPropertyRow(id);
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus status;
    if (row == nullptr) {
        status = GetPropertyInfo(id, scope, element, size, writable);
    } else if (row->getterJudgesElement) {
        // Such a row skips its availability check, so its getter runs even for an element that the
        // info request would refuse, and the getter's own status decides.
        status = CheckPlace(*row, scope, element);
        size = row->sizeOf != nullptr ? row->sizeOf(*this, scope) : row->size;
    } else {
        status = RowInfo(*row, scope, element, size, writable);
    }
    if (status != noErr) return status;
    // Applies to rows that can only be set, such as MakeConnection: an info request succeeds for
    // them, but a read is refused.
    if (row != nullptr && !row->readable()) return kAudioUnitErr_InvalidProperty;
    // A larger buffer is fine: for an 8-byte rate, 16 is accepted and 8 reported back, while 4 is
    // refused. A null data pointer is an error and not a way to ask for the size.
    if (outData == nullptr || ioDataSize == nullptr || *ioDataSize < size) return paramErr;
    status = row != nullptr ? row->get(*this, scope, element, outData) : GetProperty(id, scope, element, outData);
    // On failure the host's size keeps the value it came with.
    if (status == noErr) *ioDataSize = size;
    return status;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* inData, UInt32 inDataSize) {
    const AUPropertyRow* row = FindPropertyRow(id);
    if (row == nullptr) {
        const OSStatus status = SetProperty(id, scope, element, inData, inDataSize);
        // Properties without a row have no notify setting, so each successful set is announced.
        if (status == noErr) PropertyChanged(id, scope, element);
        return status;
    }
    UInt32 size = 0;
    Boolean writable = false;
    if (const OSStatus status = RowInfo(*row, scope, element, size, writable)) return status;
    // Tests the row and not `writable`, which is also false while the formats are locked. In that
    // case the setter still runs and can give the more exact kAudioUnitErr_Initialized.
    if (!row->writable()) return kAudioUnitErr_PropertyNotWritable;
    // Unlike a read, a set needs the exact size: a sample rate sent as 4 or 16 bytes is refused.
    if (inData == nullptr || inDataSize != size) return paramErr;
    const OSStatus status = row->set(*this, scope, element, inData);
    // Sent after the setter is done, so a listener that reads the property back sees the new
    // value.
    if (status == noErr && row->notify) PropertyChanged(id, scope, element);
    return status;
}

bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const AudioStreamBasicDescription& format) {
    return SupportedFormat(format);
}

OSStatus AUBase::SetStreamFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format) {
    // Has to precede Bus, which would take the global scope for the output.
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
    // While the format is locked, even setting the current format again is refused, unlike the
    // frame limit below. The element is changed only after all three checks, so a refused format
    // leaves it as it was.
    if (!StreamFormatWritable(scope, 0)) return kAudioUnitErr_Initialized;
    if (!ValidFormat(scope, 0, format)) return kAudioUnitErr_FormatNotSupported;
    Bus(*this, scope).SetStreamFormat(format);
    return noErr;
}

// The render buffers are sized for the limit at Initialize, and a render may
// be using them on another thread: while initialised only the current value
// is accepted.
OSStatus AUBase::SetMaxFramesPerSlice(UInt32 frames) {
    if (frames == 0 || frames > kMaxFramesPerSliceLimit) return kAudioUnitErr_InvalidPropertyValue;
    // Must stay ahead of the initialised check, or a host repeating the current value on a running
    // unit would get an error.
    if (frames == GetMaxFramesPerSlice()) return noErr;
    if (IsInitialized()) return kAudioUnitErr_Initialized;
    // Relaxed order is enough because no other data is published along with the number;
    // AllocateRenderBuffers reads it later to size the buffers.
    mMaxFramesPerSlice.store(frames, std::memory_order_relaxed);
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    // A listener may add or remove listeners, which may move the vector: walk
    // by index and call a copy of each entry.
    for (std::size_t i = 0; i < mPropertyListeners.size(); ++i) {
        // The size is read again on each pass, so a listener added during the walk for the same
        // property is called in this round too.
        const PropertyListener listener = mPropertyListeners[i];
        if (listener.id == id) listener.proc(listener.refCon, mComponentInstance, id, scope, element);
    }
}

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon) {
    if (proc == nullptr) return paramErr;
    // Duplicates are not filtered: a listener added twice is called twice per change, in the order
    // of registration.
    mPropertyListeners.push_back({id, proc, refCon});
    return noErr;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon,
                                        bool matchRefCon) {
    if (proc == nullptr) return paramErr;
    // Removes all matches at once, including duplicates, and reports success even when there were
    // none.
    mPropertyListeners.erase(std::remove_if(mPropertyListeners.begin(), mPropertyListeners.end(),
                                            [&](const PropertyListener& l) {
                                                // With one procedure registered under user data A
                                                // and B, matching on A leaves B in place; without
                                                // matchRefCon both go.
                                                return l.id == id && l.proc == proc &&
                                                       (!matchRefCon || l.refCon == refCon);
                                            }),
                             mPropertyListeners.end());
    return noErr;
}

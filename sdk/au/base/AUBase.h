#pragma once
// Stand-in Audio Unit base classes: AUBase, the unit every Audio Unit
// selector reaches. It owns the elements (one global, one input, one output),
// the indexed parameter store, the stream formats, the property set a host
// needs and the render path; subclasses add the processing.
//
// Host contract for every request (checked, never trusted):
//  - a null pointer, or a data size other than the property's, answers
//    paramErr (-50) and changes nothing; for a get, a larger buffer is fine and
//    the size written is reported back;
//  - a scope the property has not answers -10866, an element it has not -10877,
//    a property that neither a row nor the subclass answers -10879, a
//    parameter ID other than those of the global element -10878;
//  - a value of the right size that the unit cannot take answers -10851
//    (invalid property value) or, for a stream format, -10868;
//  - formats, sample rates and the slice limit cannot change while
//    initialised (-10849); setting the slice limit to the value it has is
//    accepted then.
//
// Render (selector 14): -10867 uninitialised, -10863 while a render of the
// same unit is in progress (re-entry through a connection cycle or a
// supplier, or a second thread), -10877 a bus other than 0,
// -10874 more frames than the slice limit, -50 for null pointers or a buffer
// list that does not match the output format, -10876 with no input source.
// Output buffers with null data get the unit's own memory, handed back in the
// list. Input comes from the render callback or the connected unit: in place,
// pulled straight into the output buffers, through a list of the unit's own
// so the host's list keeps naming the host's buffers. A failing supplier's
// status is answered as it stands; a list it hands back with another shape,
// null data or too few bytes gets -50. Scheduled parameter events split
// the slice; processing runs with flush-to-zero and denormals-are-zero on and
// the caller's modes restored afterwards. The output is flagged silent once
// the input has been flagged silent for (latency + tail) x rate frames; a
// flagged output is zeroed unless processed in place.
//
// Properties: one row each (AUPropertyRow.h), from which every property
// request and the listeners are answered. The rows of the base's own set are
// in AUBaseProperties.cpp, AUEffectBase adds BypassEffect and
// InPlaceProcessing; a subclass finds its own rows by overriding
// FindPropertyRow, and a property no row names goes to the overridable
// GetPropertyInfo, GetProperty and SetProperty below.
//
// State (ClassInfo). Its payload is one byte block whose format is the
// unit's own: SaveStateData writes it and RestoreStateData takes it (whole, or
// not at all). Off macOS the ClassInfo value is a data object of the
// stand-in CoreFoundation layer holding exactly that block: GetProperty
// hands the caller a new object (retain count 1, the caller releases it), and
// SetProperty reads the object the caller passes (the unit takes no
// reference). On macOS the value is a dictionary with the platform's keys
// ("version", "type", "subtype", "manufacturer", "name") and the block under
// "data". A restore refuses a wrong type, or a block the unit refuses, with
// -10851 and changes nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include "AUPropertyRow.h"
#include "ComponentBase.h"

// Parameters of one element: a fixed number of indexed values, each one
// 32-bit word read and written whole (the render thread reads them while
// host threads write).
class AUElement {
public:
    AUElement() = default;
    void UseIndexedParameters(UInt32 count);
    UInt32 GetNumberOfParameters() const { return mParameterCount; }
    bool HasParameter(AudioUnitParameterID id) const { return id < mParameterCount; }
    // Callers check HasParameter first.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const {
        return mParameters[id].load(std::memory_order_relaxed);
    }
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
        mParameters[id].store(value, std::memory_order_relaxed);
    }

private:
    std::unique_ptr<std::atomic<AudioUnitParameterValue>[]> mParameters;
    UInt32 mParameterCount = 0;
};

// An input or output bus: its stream format. The input bus also holds where
// its audio comes from: a host render callback or a connected unit.
class AUIOElement : public AUElement {
public:
    AUIOElement();
    const AudioStreamBasicDescription& GetStreamFormat() const { return mFormat; }
    void SetStreamFormat(const AudioStreamBasicDescription& format) { mFormat = format; }
    UInt32 NumberChannels() const { return mFormat.mChannelsPerFrame; }
    bool IsInterleaved() const;
    UInt32 NumberBuffers() const { return IsInterleaved() ? 1 : NumberChannels(); }
    UInt32 ChannelsPerBuffer() const { return IsInterleaved() ? NumberChannels() : 1; }

    // Input side. Set on host threads between renders.
    AURenderCallbackStruct mRenderCallback{nullptr, nullptr};
    AudioUnitConnection mConnection{nullptr, 0, 0};
    bool HasSource() const { return mRenderCallback.inputProc != nullptr || mConnection.sourceAudioUnit != nullptr; }

private:
    AudioStreamBasicDescription mFormat;
};

// Memory for an AudioBufferList of a given number of buffers plus the samples.
class AUBufferStorage {
public:
    // Sizes for `buffers` buffers of `channelsPerBuffer` channels and `frames`
    // frames each; throws std::bad_alloc.
    void Allocate(UInt32 buffers, UInt32 channelsPerBuffer, UInt32 frames);
    void Release();
    // Points the list at the own samples, each buffer holding `frames` frames.
    AudioBufferList& Prepare(UInt32 frames);
    // Points the list at the buffers of `other`, which has as many as this storage.
    AudioBufferList& Alias(const AudioBufferList& other);
    Float32* Samples(UInt32 buffer) { return mSamples.data() + std::size_t(buffer) * mBufferSamples; }
    // The shape Allocate gave: while initialised, the stream formats' shape.
    UInt32 NumberBuffers() const { return mBuffers; }
    UInt32 ChannelsPerBuffer() const { return mChannelsPerBuffer; }

private:
    std::vector<std::uint64_t> mListWords;  // the list record, 8-byte aligned
    std::vector<Float32> mSamples;
    UInt32 mBuffers = 0;
    UInt32 mChannelsPerBuffer = 0;
    std::size_t mBufferSamples = 0;
};

class AUBase : public ComponentBase {
public:
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;
    static constexpr UInt32 kMaxFramesPerSliceLimit = 1u << 20;
    static constexpr UInt32 kMaxChannels = 64;
    static constexpr UInt32 kMaxScheduledEvents = 64;
    static constexpr UInt32 kMaxRenderNotifications = 8;

    explicit AUBase(ComponentInstance instance);
    ~AUBase() override;

    // The flat selector switch behind the entry (everything but open).
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* unit);

    void PostConstructor() override { CreateElements(); }
    // Creates the global, input and output elements; later calls do nothing.
    void CreateElements();
    AUElement* Globals() { return mGlobal.get(); }
    const AUElement* Globals() const { return mGlobal.get(); }
    AUIOElement* GetInput() { return mInput.get(); }
    AUIOElement* GetOutput() { return mOutput.get(); }
    const AUIOElement* GetOutput() const { return mOutput.get(); }
    // Null for a scope or element the unit has not.
    AUElement* GetElement(AudioUnitScope scope, AudioUnitElement element);

    bool IsInitialized() const { return mInitialized.load(std::memory_order_relaxed); }
    // The output element's sample rate.
    Float64 GetSampleRate() const { return mOutput->GetStreamFormat().mSampleRate; }
    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice.load(std::memory_order_relaxed); }
    // The status of the last render that failed (noErr before any).
    OSStatus GetLastRenderError() const { return mLastRenderError.load(std::memory_order_relaxed); }
    // The checked setters behind the properties: -10849 while the value is
    // fixed (initialised), else -10868 / -10851 for a value the unit cannot take.
    OSStatus SetStreamFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format);
    OSStatus SetMaxFramesPerSlice(UInt32 frames);

    // Parameters of the global element.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);

    // ---- Overridable operations ----
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);
    // The row of a property, or null: the base's set; a subclass that adds
    // rows looks in its own first and then calls this.
    virtual const AUPropertyRow* FindPropertyRow(AudioUnitPropertyID id) const;
    // Properties no row names; the base answers -10879.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& outDataSize, Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo);
    // outStrings is null when only availability is asked.
    virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, CFArrayRef* outStrings);
    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    virtual bool ProcessesInPlace() const { return false; }
    virtual bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) { return !IsInitialized(); }
    // Renders frames [start, start + frames) of the slice from input to output.
    // ioSilence arrives set when the output is to be flagged silent; clearing
    // it clears the flag. Called with flush-to-zero and denormals-are-zero on.
    virtual void ProcessBufferLists(const AudioBufferList& input, AudioBufferList& output, UInt32 start, UInt32 frames,
                                    bool& ioSilence) = 0;

    // ---- Selector handlers, each checks what the host passes ----
    OSStatus DoInitialize();
    OSStatus DoUninitialize();
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32* outDataSize, Boolean* outWritable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData,
                                 UInt32* ioDataSize);
    OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);
    OSStatus DispatchGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue* outValue);
    OSStatus DispatchSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value, UInt32 bufferOffset);
    OSStatus DispatchReset(AudioUnitScope scope, AudioUnitElement element);
    OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
    OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon,
                                    bool matchRefCon);
    OSStatus AddRenderNotify(AURenderCallback proc, void* refCon);
    OSStatus RemoveRenderNotify(AURenderCallback proc, void* refCon);
    // On the render thread or between renders, as the platform asks.
    OSStatus ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count);
    OSStatus DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                      UInt32 inNumberFrames, AudioBufferList* ioData);

    // [host thread] Whether the unit takes `format` on a scope's element: the
    // base takes native 32-bit float, one frame per packet, 1 to kMaxChannels
    // channels, at a finite rate above 0. A unit may refuse more.
    virtual bool ValidFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format);

    // ---- State ----
    OSStatus SaveState(CFPropertyListRef* outData);
    OSStatus RestoreState(CFPropertyListRef state);
    // [host thread] The unit's state as one block, in the unit's own format.
    virtual std::vector<UInt8> SaveStateData() = 0;
    // [host thread] Stores a block from SaveStateData if it takes it whole and
    // answers noErr; otherwise changes nothing and answers
    // kAudioUnitErr_InvalidPropertyValue.
    virtual OSStatus RestoreStateData(const UInt8* block, std::size_t length) = 0;

protected:
    // Reset runs on host threads while the render thread may be in a slice:
    // it only marks the base's counters (silence, scheduled events) for
    // clearing, done on the render side by the next slice or schedule
    // request. Events scheduled after the reset are kept.
    void TakePendingReset();
    // Tells the listeners of a property that it changed, on the calling thread.
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    // Sizes the render buffers for the current formats and slice limit.
    void AllocateRenderBuffers();

private:
    struct PropertyListener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };
    // Written on host threads, read on the render thread. The sequence is odd
    // while a host thread changes the slot; the render thread takes proc and
    // refCon only as a pair read between two equal even sequences, so it never
    // calls one registration's proc with another's refCon. A null proc: free.
    struct RenderNotification {
        std::atomic<UInt32> sequence{0};
        std::atomic<AURenderCallback> proc{nullptr};
        std::atomic<void*> refCon{nullptr};
    };

    // Steps 1 to 3 of a row's answer (AUPropertyRow.h): place, availability, size and access.
    OSStatus RowInfo(const AUPropertyRow& row, AudioUnitScope scope, AudioUnitElement element, UInt32& outDataSize,
                     Boolean& outWritable);
    OSStatus CheckOutputList(const AudioBufferList& list, UInt32 frames) const;
    OSStatus CheckPulledList(const AudioBufferList& list, UInt32 frames) const;
    // Calls the registrations in the first `used` slots.
    void Notify(UInt32 used, AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                UInt32 frames, AudioBufferList* data);
    OSStatus RenderSlice(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp* inTimeStamp, UInt32 frames,
                         AudioBufferList& ioData);
    void ProcessWithScheduledParameters(const AudioBufferList& input, AudioBufferList& output, UInt32 frames,
                                        bool& ioSilence);
    bool OutputFollowsSilentInput(bool inputSilent, UInt32 frames);

    std::unique_ptr<AUElement> mGlobal;
    std::unique_ptr<AUIOElement> mInput;
    std::unique_ptr<AUIOElement> mOutput;
    // Marks a render of this unit as under way for the life of the object.
    class RenderInProgress {
    public:
        explicit RenderInProgress(std::atomic<bool>& flag)
            : mFlag(flag), mFirst(!flag.exchange(true, std::memory_order_acquire)) {}
        ~RenderInProgress() {
            if (mFirst) mFlag.store(false, std::memory_order_release);
        }
        RenderInProgress(const RenderInProgress&) = delete;
        RenderInProgress& operator=(const RenderInProgress&) = delete;
        bool first() const { return mFirst; }

    private:
        std::atomic<bool>& mFlag;
        bool mFirst;
    };

    std::atomic<bool> mInitialized{false};
    std::atomic<bool> mRendering{false};
    std::atomic<bool> mResetPending{false};
    std::atomic<UInt32> mMaxFramesPerSlice{kDefaultMaxFramesPerSlice};
    std::atomic<OSStatus> mLastRenderError{noErr};
    AUBufferStorage mInputBuffers;
    AUBufferStorage mOutputBuffers;
    std::vector<PropertyListener> mPropertyListeners;
    RenderNotification mRenderNotifications[kMaxRenderNotifications];
    // One past the highest slot a registration has ever taken; a render
    // looks no further.
    std::atomic<UInt32> mRenderNotificationSlotsUsed{0};
    AudioUnitParameterEvent mScheduledEvents[kMaxScheduledEvents];
    UInt32 mScheduledEventCount = 0;
    UInt64 mSilentInputFrames = 0;
};

// The unit's elements, lifecycle and parameter store. The other jobs of
// AUBase live beside it: AUBaseProperties.cpp, AUBaseRender.cpp,
// AUBaseState.cpp and AUBaseDispatch.cpp.
#include "AUBase.h"

#include <memory>

namespace {

AudioStreamBasicDescription FloatFormat(Float64 rate, UInt32 channels, bool interleaved) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags =
        kAudioFormatFlagsNativeFloatPacked | (interleaved ? 0u : static_cast<UInt32>(kAudioFormatFlagIsNonInterleaved));
    format.mBitsPerChannel = 32;
    format.mChannelsPerFrame = channels;
    format.mFramesPerPacket = 1;
    // Without interleaving each buffer holds one channel, so the size counts one sample: two
    // channels give 4 bytes, or 8 when interleaved.
    format.mBytesPerFrame = 4 * (interleaved ? channels : 1);
    format.mBytesPerPacket = format.mBytesPerFrame;
    return format;
}

}  // namespace

// ---------------------------------------------------------------- elements

void AUElement::UseIndexedParameters(UInt32 count) {
    auto parameters = std::make_unique<std::atomic<AudioUnitParameterValue>[]>(count);
    for (UInt32 i = 0; i < count; ++i) parameters[i].store(0.0f, std::memory_order_relaxed);
    // Swapped in only once filled, so a failed allocation leaves the old set intact. The pointer
    // and count are plain members, so no other thread may use the parameters meanwhile.
    mParameters = std::move(parameters);
    mParameterCount = count;
}

AUIOElement::AUIOElement() : mFormat(FloatFormat(44100.0, 2, false)) {}

bool AUIOElement::IsInterleaved() const { return (mFormat.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0; }

// ---------------------------------------------------------------- unit

AUBase::AUBase(ComponentInstance instance) : ComponentBase(instance) {}

AUBase::~AUBase() = default;

void AUBase::CreateElements() {
    // The global element stands for all three; returning here keeps pointers already handed out
    // valid.
    if (mGlobal) return;
    mGlobal = std::make_unique<AUElement>();
    mInput = std::make_unique<AUIOElement>();
    mOutput = std::make_unique<AUIOElement>();
}

AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element) {
    // Each scope has a single element, number 0. Before CreateElements the answer is null for that
    // one too.
    if (element != 0) return nullptr;
    switch (scope) {
        case kAudioUnitScope_Global: return mGlobal.get();
        case kAudioUnitScope_Input: return mInput.get();
        case kAudioUnitScope_Output: return mOutput.get();
        default: return nullptr;
    }
}

AudioUnitParameterValue AUBase::GetParameter(AudioUnitParameterID id) const {
    // An unknown ID reads as 0 here and is ignored by SetParameter, where the Dispatch versions
    // answer an error. Both need CreateElements to have run, since they go through mGlobal.
    return mGlobal->HasParameter(id) ? mGlobal->GetParameter(id) : 0.0f;
}

void AUBase::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (mGlobal->HasParameter(id)) mGlobal->SetParameter(id, value);
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) {
    mResetPending.store(true, std::memory_order_release);
    return noErr;
}

OSStatus AUBase::DoInitialize() {
    if (IsInitialized()) return noErr;
    AllocateRenderBuffers();
    const OSStatus status = Initialize();
    if (status != noErr) {
        // Cleanup runs even though Initialize failed, so an override must cope with a
        // half-finished setup.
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
    // Cleared first, so an overridden Cleanup already sees IsInitialized as false.
    mInitialized.store(false, std::memory_order_relaxed);
    Cleanup();
    mInputBuffers.Release();
    mOutputBuffers.Release();
    // Events still waiting are dropped here, so they do not carry over into the next
    // initialisation.
    mScheduledEventCount = 0;
    return noErr;
}

OSStatus AUBase::DispatchReset(AudioUnitScope scope, AudioUnitElement element) {
    // Global, input and output are 0, 1 and 2, so one comparison refuses the rest. The element
    // goes on to Reset as given.
    if (scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
    return Reset(scope, element);
}

// ---------------------------------------------------------------- parameters

OSStatus AUBase::DispatchGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                      AudioUnitParameterValue* outValue) {
    if (outValue == nullptr) return paramErr;
    // With other scopes refused first, a null from GetElement means a wrong element number once
    // the elements exist.
    if (scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
    AUElement* holder = GetElement(scope, element);
    if (holder == nullptr) return kAudioUnitErr_InvalidElement;
    if (!holder->HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    *outValue = holder->GetParameter(id);
    return noErr;
}

OSStatus AUBase::DispatchSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                      AudioUnitParameterValue value, UInt32) {
    if (scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
    AUElement* holder = GetElement(scope, element);
    if (holder == nullptr) return kAudioUnitErr_InvalidElement;
    // Elements start with a count of 0, so every ID is refused until UseIndexedParameters has run
    // on that element.
    if (!holder->HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    // The offset argument plays no part: the value is stored at once, whatever offset the host
    // gives.
    holder->SetParameter(id, value);
    return noErr;
}

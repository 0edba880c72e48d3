/*
 * Connects the C function pointers of an AEffect record to a C++ plug-in object. The constructor
 * fills the record and stores the object in it; each host call then finds the object again through
 * that field, inside a catch-all. Requests go through AudioEffectX::dispatcher, which answers the
 * descriptive opcodes and passes the rest to AudioEffect::dispatcher, while audio blocks and
 * parameter calls go straight to their methods. The handle methods check and narrow the host's raw
 * arguments before a plug-in method sees them. The record lives inside the object, so effClose
 * ends both.
 */
#include "sdk/vst2/audioeffect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The characters pack to 0x4E764566, which is positive, so widening it to a 64-bit VstIntPtr
// leaves the value unchanged.
constexpr VstInt32 kIdentifyAnswer = vstFourCharCode("NvEf");
// This rate and the block size below hold until the host sends usable ones; rejected values leave
// them in force.
constexpr float kDefaultSampleRate = 44100.0f;
constexpr VstInt32 kDefaultBlockSize = 1024;

// Null for a missing record or an empty object field, so every entry tests the result before using
// it.
AudioEffect* instanceOf(AEffect* effect) {
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

// The plug-in may read the channel arrays on every call, and the samples
// behind each announced channel when frames > 0; a host that passes a null
// array or channel gets nothing done instead of a crash.
template <typename Sample>
bool channelsPresent(Sample** channels, VstInt32 count, VstInt32 frames) {
    // Tested before the frame count, so a null array is refused even for an empty block.
    if (channels == nullptr) return false;
    // An empty block passes even with null channel pointers, so a process method must not touch
    // samples when the frame count is zero or negative.
    if (frames <= 0) return true;
    for (VstInt32 i = 0; i < count; ++i) {
        if (channels[i] == nullptr) return false;
    }
    return true;
}

// The counts come from the record itself: with the constructor's 1 input and 2 outputs, inputs[0],
// outputs[0] and outputs[1] are tested. Changing numInputs or numOutputs changes what the host
// must supply.
template <typename Sample>
bool blockUsable(const AEffect* effect, Sample** inputs, Sample** outputs, VstInt32 frames) {
    return channelsPresent(inputs, effect->numInputs, frames) &&
           channelsPresent(outputs, effect->numOutputs, frames);
}

// The host's callers of the record's entries. Exceptions must not cross into
// a host, whose C code cannot unwind them: a request that throws answers 0,
// a parameter read 0.0, and a block that throws ends where it was.
VstIntPtr VSTCALLBACK dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                    VstIntPtr value, void* ptr, float opt) {
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return 0;
    try {
        // For effClose the object is already deleted when this call returns, so nothing after it
        // may use self or effect.
        return self->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// The deprecated accumulating process: hosts that still call it get silence
// left as it was, never a partial sum.
void VSTCALLBACK processEntry(AEffect*, float**, float**, VstInt32) {}

// processReplacing and processDoubleReplacing, one body for both precisions.
template <typename Sample, void (AudioEffect::*process)(Sample**, Sample**, VstInt32)>
void VSTCALLBACK replacingEntry(AEffect* effect, Sample** inputs, Sample** outputs,
                                VstInt32 sampleFrames) {
    AudioEffect* self = instanceOf(effect);
    // The order matters: a non-null self proves effect is non-null, which blockUsable relies on
    // when it reads the counts. A refused block leaves the output buffers as they were; they are
    // not cleared.
    if (self == nullptr || !blockUsable(effect, inputs, outputs, sampleFrames)) return;
    try {
        (self->*process)(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

// Neither index nor value is checked here, so setParameter has to cope with an index outside
// 0..numParams-1 and a value outside 0..1.
void VSTCALLBACK setParameterEntry(AEffect* effect, VstInt32 index, float value) {
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return;
    try {
        self->setParameter(index, value);
    } catch (...) {
    }
}

float VSTCALLBACK getParameterEntry(AEffect* effect, VstInt32 index) {
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return 0.0f;
    try {
        return self->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

}  // namespace

// The empty braces zero the whole record first, so flags, both reserved fields, initialDelay and
// the future bytes start at 0 and only the non-zero fields need setting below.
AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster),
      cEffect{},
      sampleRate(kDefaultSampleRate),
      blockSize(kDefaultBlockSize),
      numPrograms(numPrograms),
      numParams(numParams),
      curProgram(0) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // Starting counts only; a plug-in with other channels must change them in the record, since
    // blockUsable and the host both read them there.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // Stored as exactly AudioEffect*, the type instanceOf casts back to. Storing a derived pointer
    // instead could give a wrong address under multiple inheritance.
    cEffect.object = this;
    cEffect.uniqueID = vstFourCharCode("NoEf");
    cEffect.version = 1;
    // Both precisions are always filled in, but flags starts at 0, so the host learns which one is
    // usable only from the bits given to setFlag.
    cEffect.processReplacing = replacingEntry<float, &AudioEffect::processReplacing>;
    cEffect.processDoubleReplacing = replacingEntry<double, &AudioEffect::processDoubleReplacing>;
}

AudioEffect::~AudioEffect() = default;

// The defaults from here to resume() do nothing. An unimplemented process leaves the outputs
// untouched, and an unimplemented text getter leaves the host's buffer as it was.
void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }
void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char*) {}
void AudioEffect::getParameterLabel(VstInt32, char*) {}
void AudioEffect::getParameterDisplay(VstInt32, char*) {}
void AudioEffect::getParameterName(VstInt32, char*) {}
// Size 0 tells the host there is no state; the block pointer is not written.
VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }
void AudioEffect::open() {}
void AudioEffect::close() {}
void AudioEffect::suspend() {}
void AudioEffect::resume() {}

void AudioEffect::setProgram(VstInt32 program) {
    // Repeats the handler's range test for callers that come here directly. With 3 programs, 0 to
    // 2 are accepted; with none, curProgram stays 0.
    if (program >= 0 && program < numPrograms) curProgram = program;
}

VstInt32 AudioEffect::getProgram() { return curProgram; }

// The atomic store lets another thread read the rate without a torn value. Relaxed order promises
// nothing about other data, so a reader may see the new rate with the old block size. Values are
// not checked here; handleSetSampleRate does that.
void AudioEffect::setSampleRate(float rate) { sampleRate.store(rate, std::memory_order_relaxed); }

void AudioEffect::setBlockSize(VstInt32 size) { blockSize.store(size, std::memory_order_relaxed); }

bool AudioEffect::canParameterBeAutomated(VstInt32) { return true; }

VstInt32 AudioEffect::getVstVersion() { return kVstVersion; }

// Touches only the given bits: adding effFlagsProgramChunks (0x20) to 0x10 gives 0x30, and
// removing it gives 0x10 again.
void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state) {
        cEffect.flags |= flag;
    } else {
        cEffect.flags &= ~flag;
    }
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    switch (opcode) {
        case effOpen: open(); return 0;
        // Deletes this object, so no member may be used after the handler returns.
        case effClose: return handleClose();
        case effSetProgram: return handleSetProgram(value);
        case effGetProgram: return getProgram();
        case effSetProgramName: return handleSetProgramName(ptr);
        case effGetProgramName: return handleGetProgramName(ptr);
        case effGetParamLabel: return handleGetParamLabel(index, ptr);
        case effGetParamDisplay: return handleGetParamDisplay(index, ptr);
        case effGetParamName: return handleGetParamName(index, ptr);
        case effSetSampleRate: return handleSetSampleRate(opt);
        case effSetBlockSize: return handleSetBlockSize(value);
        case effMainsChanged: return handleMainsChanged(value);
        case effIdentify: return kIdentifyAnswer;
        case effGetChunk: return handleGetChunk(index, ptr);
        case effSetChunk: return handleSetChunk(index, value, ptr);
        default: return 0;  // editor and everything not offered: "not supported"
    }
}

VstIntPtr AudioEffect::handleClose() {
    // Runs before the delete, while the derived parts of the object still exist; the base
    // destructor would be too late for them.
    close();
    // Requires an instance created with plain new, never one on the stack or inside another
    // object.
    delete this;  // the record goes with the instance; the host must not use it again
    return 1;
}

VstIntPtr AudioEffect::handleSetProgram(VstIntPtr value) {
    // The range is tested at full width before narrowing: on a 64-bit host 4294967296 would
    // otherwise become 0 and select the first program.
    if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
    return 0;
}

VstIntPtr AudioEffect::handleSetProgramName(void* ptr) {
    if (ptr != nullptr) setProgramName(static_cast<char*>(ptr));
    return 0;
}

VstIntPtr AudioEffect::handleGetProgramName(void* ptr) {
    // No length is passed on, so the plug-in must itself stop at 24 characters plus the zero. The
    // host gets 0 whether or not anything was written.
    if (ptr != nullptr) getProgramName(static_cast<char*>(ptr));
    return 0;
}

// The three parameter text handlers check only the buffer. The index arrives as the host sent it,
// and the text may take at most 8 characters plus the zero.
VstIntPtr AudioEffect::handleGetParamLabel(VstInt32 index, void* ptr) {
    if (ptr != nullptr) getParameterLabel(index, static_cast<char*>(ptr));
    return 0;
}

VstIntPtr AudioEffect::handleGetParamDisplay(VstInt32 index, void* ptr) {
    if (ptr != nullptr) getParameterDisplay(index, static_cast<char*>(ptr));
    return 0;
}

VstIntPtr AudioEffect::handleGetParamName(VstInt32 index, void* ptr) {
    if (ptr != nullptr) getParameterName(index, static_cast<char*>(ptr));
    return 0;
}

// A rate that is not a positive finite number would poison the processing
// memory for the rest of the instance's life (it is never reset): keep the
// last good one.
VstIntPtr AudioEffect::handleSetSampleRate(float opt) {
    if (std::isfinite(opt) && opt > 0.0f) setSampleRate(opt);
    return 0;
}

VstIntPtr AudioEffect::handleSetBlockSize(VstIntPtr value) {
    // The upper limit guards the cast: 4294967808 would otherwise be cut to 512 and look like a
    // normal block size.
    if (value > 0 && value <= INT32_MAX) setBlockSize(static_cast<VstInt32>(value));
    return 0;
}

VstIntPtr AudioEffect::handleMainsChanged(VstIntPtr value) {
    // Any non-zero value, negative ones included, resumes. No state is kept, so a repeated request
    // calls suspend() or resume() again.
    if (value == 0) {
        suspend();
    } else {
        resume();
    }
    return 0;
}

VstIntPtr AudioEffect::handleGetChunk(VstInt32 index, void* ptr) {
    if (ptr == nullptr) return 0;
    // The host receives only an address and a size and reads the block after this returns, so the
    // memory must outlive the call. A non-zero index asks for one preset.
    return getChunk(static_cast<void**>(ptr), index != 0);
}

// The size travels as a pointer-sized value; a huge one must not wrap into a
// small positive 32-bit size, nor a negative one into a large.
VstIntPtr AudioEffect::handleSetChunk(VstInt32 index, VstIntPtr value, void* ptr) {
    // Clamps before casting: -5 gives 0, 4096 stays, and 4294967300, which would have been cut to
    // 4, gives 2147483647.
    const VstInt32 byteSize =
        value < 0 ? 0 : (value > INT32_MAX ? INT32_MAX : static_cast<VstInt32>(value));
    return setChunk(ptr, byteSize, index != 0);
}

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms,
                           VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

AudioEffectX::~AudioEffectX() = default;

// False from these defaults becomes answer 0, telling the host that its buffer holds no text.
bool AudioEffectX::getEffectName(char*) { return false; }
bool AudioEffectX::getVendorString(char*) { return false; }
bool AudioEffectX::getProductString(char*) { return false; }
VstInt32 AudioEffectX::getVendorVersion() { return 0; }
VstInt32 AudioEffectX::canDo(char*) { return 0; }
VstPlugCategory AudioEffectX::getPlugCategory() { return kPlugCategUnknown; }

bool AudioEffectX::getInputProperties(VstInt32, VstPinProperties*) { return false; }

bool AudioEffectX::getOutputProperties(VstInt32, VstPinProperties*) { return false; }

bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement**, VstSpeakerArrangement**) {
    return false;
}

// An override that does not call this version must call wantEvents() itself, or the host is not
// asked for events.
void AudioEffectX::resume() {
    // A local array because canDo takes a non-const char*, which a string literal cannot be passed
    // as.
    char receiveMidi[] = "receiveVstMidiEvent";
    // Only a firm yes counts; -1 (no) and 0 (unknown) both leave the host unasked.
    if (canDo(receiveMidi) == 1) wantEvents();
}

void AudioEffectX::wantEvents(VstInt32 filter) {
    // The instance may have been built without a host callback; then the request is dropped
    // silently.
    if (audioMaster != nullptr)
        audioMaster(&cEffect, audioMasterWantMidi, 0, filter, nullptr, 0.0f);
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    switch (opcode) {
        case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
        case effGetPlugCategory: return getPlugCategory();
        case effGetEffectName: return handleGetEffectName(ptr);
        case effGetVendorString: return handleGetVendorString(ptr);
        case effGetProductString: return handleGetProductString(ptr);
        case effGetVendorVersion: return getVendorVersion();
        case effCanDo: return handleCanDo(ptr);
        case effGetVstVersion: return getVstVersion();
        // Answered here because the base's default of 0 would name the first MIDI program.
        case effGetCurrentMidiProgram: return -1;  // no MIDI programs
        case effGetInputProperties: return handleGetPinProperties(true, index, ptr);
        case effGetOutputProperties: return handleGetPinProperties(false, index, ptr);
        case effGetSpeakerArrangement: return handleGetSpeakerArrangement(value, ptr);
        case effSetTotalSampleToProcess: return value;  // offline hosts: "take them all"
        // The class name is needed: an unqualified call would come back to this method and recurse
        // without end.
        default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

VstIntPtr AudioEffectX::handleGetEffectName(void* ptr) {
    // The null test comes first and short-circuits, so the getter only sees a real buffer. The
    // conditional covers the whole && expression, giving 1 only when both hold.
    return ptr != nullptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
}

VstIntPtr AudioEffectX::handleGetVendorString(void* ptr) {
    return ptr != nullptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
}

VstIntPtr AudioEffectX::handleGetProductString(void* ptr) {
    return ptr != nullptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
}

// Passed on unreduced, since the answer has three values: 1, -1 and 0.
VstIntPtr AudioEffectX::handleCanDo(void* ptr) { return canDo(static_cast<char*>(ptr)); }

VstIntPtr AudioEffectX::handleGetPinProperties(bool input, VstInt32 index, void* ptr) {
    if (ptr == nullptr) return 0;
    auto* properties = static_cast<VstPinProperties*>(ptr);
    // The plug-in writes straight into the host's record, and the index is not checked here, so
    // the getter must return false for a pin it does not have.
    return (input ? getInputProperties(index, properties) : getOutputProperties(index, properties))
               ? 1
               : 0;
}

// Both arguments point to the host's arrangement pointers. With both present
// they receive the plug-in's records, or null for "no arrangement"; a host
// that passes only one gets it nulled, and a missing one nothing written.
VstIntPtr AudioEffectX::handleGetSpeakerArrangement(VstIntPtr value, void* ptr) {
    // The opcode carries this pointer in its integer argument; VstIntPtr is pointer-sized, so the
    // cast back loses nothing.
    auto** input = reinterpret_cast<VstSpeakerArrangement**>(value);
    auto** output = static_cast<VstSpeakerArrangement**>(ptr);
    // Locals keep the result all or nothing: if the plug-in sets just one pointer, or sets them
    // and returns false, the host still sees null.
    VstSpeakerArrangement* pluginInput = nullptr;
    VstSpeakerArrangement* pluginOutput = nullptr;
    // The plug-in is asked only when both host pointers exist. The host gets addresses, not
    // copies, so the records must stay valid after the call.
    const bool answered = input != nullptr && output != nullptr &&
                          getSpeakerArrangement(&pluginInput, &pluginOutput) &&
                          pluginInput != nullptr && pluginOutput != nullptr;
    if (input != nullptr) *input = answered ? pluginInput : nullptr;
    if (output != nullptr) *output = answered ? pluginOutput : nullptr;
    return answered ? 1 : 0;
}

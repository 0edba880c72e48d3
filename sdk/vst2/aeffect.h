#pragma once
// The VST 2.4 binary interface between a host and a plug-in: the plug-in record
// (AEffect), the four function types that cross the boundary, and the opcode,
// flag and category numbers. Written from the public description of the
// interface; the layout is checked per target by tests/vst/layout_test.cpp.
//
// Threads, as hosts use them:
//   [main]   the host's main (UI) thread, or any one non-audio thread at a time
//   [audio]  the host's audio thread, one call at a time per instance
//   [any]    any host thread, possibly while [audio] calls run
// Every call into the plug-in returns before the host makes the next call on
// the same thread; the plug-in never calls back on a thread of its own.

#include <cstddef>
#include <cstdint>

// The records and opcode tables below keep their hand-aligned columns (offsets,
// arguments, answers): they are read as a table, so the formatter leaves them.
// clang-format off

// Every function pointer in the interface uses the C calling convention. On
// 32-bit Windows that has to be spelt out: a compiler's default there may be
// changed by a flag, and a host built with __stdcall or __fastcall defaults
// must still call us correctly.
#if defined(_WIN32) && !defined(_WIN64) && (defined(__i386__) || defined(_M_IX86))
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

typedef std::int32_t VstInt32;
typedef std::intptr_t VstIntPtr;

struct AEffect;

// Host -> plug-in request. IN/OUT per opcode below. [main] unless noted.
typedef VstIntPtr(VSTCALLBACK* AEffectDispatcherProc)(AEffect* effect, VstInt32 opcode,
                                                       VstInt32 index, VstIntPtr value,
                                                       void* ptr, float opt);
// Plug-in -> host request; same shape. The entry calls it with effect = null.
typedef VstIntPtr(VSTCALLBACK* audioMasterCallback)(AEffect* effect, VstInt32 opcode,
                                                     VstInt32 index, VstIntPtr value,
                                                     void* ptr, float opt);
// [audio] inputs/outputs: arrays of numInputs/numOutputs channel pointers, each
// to sampleFrames samples. The accumulating form (deprecated) adds to outputs.
typedef void(VSTCALLBACK* AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectProcessDoubleProc)(AEffect* effect, double** inputs,
                                                    double** outputs, VstInt32 sampleFrames);
// [any] index: parameter; value normalised to 0..1 by convention.
typedef void(VSTCALLBACK* AEffectSetParameterProc)(AEffect* effect, VstInt32 index,
                                                   float parameter);
typedef float(VSTCALLBACK* AEffectGetParameterProc)(AEffect* effect, VstInt32 index);

// The exported entry ("VSTPluginMain", on Windows also "main"): returns the
// record of a new instance, or null.
typedef AEffect*(VSTCALLBACK* VstPluginEntryProc)(audioMasterCallback host);

// Four-character code: the first character in the most significant byte.
constexpr VstInt32 vstFourCharCode(const char (&code)[5]) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(code[i]);
    return static_cast<VstInt32>(value);
}

constexpr VstInt32 kEffectMagic = vstFourCharCode("VstP");
constexpr VstInt32 kVstVersion = 2400;

// The plug-in record. The host reads every field and calls the five function
// pointers; the plug-in owns the record and keeps it valid until effClose
// returns. Offsets: x86-64 (LP64 and LLP64) / 32-bit x86.
struct AEffect {
    VstInt32 magic;                                   //   0 /   0  kEffectMagic
    AEffectDispatcherProc dispatcher;                 //   8 /   4
    AEffectProcessProc process;                       //  16 /   8  deprecated accumulating process
    AEffectSetParameterProc setParameter;             //  24 /  12
    AEffectGetParameterProc getParameter;             //  32 /  16
    VstInt32 numPrograms;                             //  40 /  20
    VstInt32 numParams;                               //  44 /  24
    VstInt32 numInputs;                               //  48 /  28
    VstInt32 numOutputs;                              //  52 /  32
    VstInt32 flags;                                   //  56 /  36  effFlags* bits
    VstIntPtr resvd1;                                 //  64 /  40  host's, 0 from the plug-in
    VstIntPtr resvd2;                                 //  72 /  44  host's, 0 from the plug-in
    VstInt32 initialDelay;                            //  80 /  48  latency in samples
    VstInt32 realQualities;                           //  84 /  52  deprecated
    VstInt32 offQualities;                            //  88 /  56  deprecated
    float ioRatio;                                    //  92 /  60  deprecated
    void* object;                                     //  96 /  64  the plug-in's own instance
    void* user;                                       // 104 /  68  free for the host
    VstInt32 uniqueID;                                // 112 /  72  registered four-character ID
    VstInt32 version;                                 // 116 /  76  plug-in version
    AEffectProcessProc processReplacing;              // 120 /  80  [audio]
    AEffectProcessDoubleProc processDoubleReplacing;  // 128 /  84  [audio]
    char future[56];                                  // 136 /  88  zero
};                                                    // size 192 / 144

// AEffect::flags
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,          // processReplacing is usable
    effFlagsProgramChunks = 1 << 5,         // state travels through effGetChunk/effSetChunk
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,   // processDoubleReplacing is usable
};

// Host -> plug-in opcodes for AEffect::dispatcher. Each line: what the host
// passes (index, value, ptr, opt) and what it gets back. [main] unless noted.
enum AEffectOpcodes : VstInt32 {
    effOpen = 0,                    // -                              -> 0
    effClose = 1,                   // -; the record is gone after    -> 1
    effSetProgram = 2,              // value: program number          -> 0
    effGetProgram = 3,              // -                              -> current program
    effSetProgramName = 4,          // ptr: in text, 24 chars + 0     -> 0
    effGetProgramName = 5,          // ptr: out buffer, 24 chars + 0  -> 0
    effGetParamLabel = 6,           // index; ptr: out, 8 chars + 0   -> 0
    effGetParamDisplay = 7,         // index; ptr: out, 8 chars + 0   -> 0
    effGetParamName = 8,            // index; ptr: out, 8 chars + 0   -> 0
    effGetVu = 9,                   // deprecated                     -> 0
    effSetSampleRate = 10,          // opt: rate in Hz                -> 0
    effSetBlockSize = 11,           // value: largest block           -> 0
    effMainsChanged = 12,           // value: 0 suspend, else resume  -> 0
    effEditGetRect = 13,            // ptr: out rectangle pointer     -> 0 (no editor)
    effEditOpen = 14,               // ptr: parent window             -> 0
    effEditClose = 15,              // -                              -> 0
    effEditIdle = 19,               // -                              -> 0
    effIdentify = 22,               // deprecated                     -> 'NvEf'
    effGetChunk = 23,               // index: preset?; ptr: out void* -> size of the block
    effSetChunk = 24,               // index: preset?; value: size; ptr: data -> 0
    effProcessEvents = 25,          // [audio] ptr: events            -> 0
    effCanBeAutomated = 26,         // index: parameter               -> 1
    effString2Parameter = 27,       // index; ptr: text               -> 0
    effGetProgramNameIndexed = 29,  // index: program; ptr: out       -> 0
    effGetInputProperties = 33,     // index: pin; ptr: out VstPinProperties -> 1 if written
    effGetOutputProperties = 34,    // index: pin; ptr: out VstPinProperties -> 1 if written
    effGetPlugCategory = 35,        // -                              -> kPlugCateg*
    effOfflineNotify = 38,          // -                              -> 0
    effOfflinePrepare = 39,         // -                              -> 0
    effOfflineRun = 40,             // -                              -> 0
    effProcessVarIo = 41,           // -                              -> 0
    effSetSpeakerArrangement = 42,  // value, ptr: arrangements       -> 0
    effSetBypass = 44,              // value: on/off                  -> 0
    effGetEffectName = 45,          // ptr: out, 32 chars + 0         -> 1 if written
    effGetVendorString = 47,        // ptr: out, 64 chars + 0         -> 1 if written
    effGetProductString = 48,       // ptr: out, 64 chars + 0         -> 1 if written
    effGetVendorVersion = 49,       // -                              -> version number
    effVendorSpecific = 50,         // -                              -> 0
    effCanDo = 51,                  // ptr: in text                   -> 1 yes, -1 no, 0 unknown
    effGetTailSize = 52,            // -                              -> 0 (default tail)
    effGetParameterProperties = 56, // index; ptr: out                -> 0
    effGetVstVersion = 58,          // -                              -> 2400
    effEditKeyDown = 59,            // -                              -> 0
    effEditKeyUp = 60,              // -                              -> 0
    effSetEditKnobMode = 61,        // -                              -> 0
    effGetMidiProgramName = 62,     // -                              -> 0
    effGetCurrentMidiProgram = 63,  // -                              -> -1 (none)
    effGetMidiProgramCategory = 64, // -                              -> 0
    effHasMidiProgramsChanged = 65, // -                              -> 0
    effGetMidiKeyName = 66,         // -                              -> 0
    effBeginSetProgram = 67,        // -                              -> 0
    effEndSetProgram = 68,          // -                              -> 0
    effGetSpeakerArrangement = 69,  // value (input), ptr (output): each points to the host's
                                    // VstSpeakerArrangement pointer, set to the plug-in's record -> 1 if set
    effShellGetNextPlugin = 70,     // -                              -> 0
    effStartProcess = 71,           // -                              -> 0
    effStopProcess = 72,            // -                              -> 0
    effSetTotalSampleToProcess = 73,// value: samples (offline)       -> value
    effSetPanLaw = 74,              // -                              -> 0
    effBeginLoadBank = 75,          // -                              -> 0
    effBeginLoadProgram = 76,       // -                              -> 0
    effSetProcessPrecision = 77,    // value: 0 single, 1 double      -> 0
    effGetNumMidiInputChannels = 78,  // -                            -> 0
    effGetNumMidiOutputChannels = 79, // -                            -> 0
};

// Plug-in -> host opcodes for the audioMasterCallback (the ones this layer uses).
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0,   // index: parameter; opt: value   -> 0
    audioMasterVersion = 1,    // -                              -> host's VST version, 0 if unknown
    audioMasterCurrentId = 2,  // -                              -> unique ID of a shell's sub-plug-in
    audioMasterIdle = 3,       // -                              -> 0
    audioMasterWantMidi = 6,   // value: filter (1)              -> 0; asks for effProcessEvents
};

// effGetPlugCategory answers.
enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

// Characters a host's text buffer holds, each plus a terminating zero.
enum VstStringLimits : VstInt32 {
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
};

// Sizes of the text arrays in the records below, terminating zero included.
enum VstRecordTextSizes : VstInt32 {
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxNameLen = 64,
};

// Speaker arrangements (the ones this layer names) and speaker types.
enum VstSpeakerArrangementType : VstInt32 {
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
};

enum VstSpeakerType : VstInt32 {
    kSpeakerUndefined = 0x7FFFFFFF,
    kSpeakerM = 0,
    kSpeakerL = 1,
    kSpeakerR = 2,
};

// VstPinProperties::flags
enum VstPinPropertiesFlags : VstInt32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,   // one of a stereo pair
    kVstPinUseSpeaker = 1 << 2, // arrangementType is meaningful
};

// One input or output channel as effGetInputProperties and
// effGetOutputProperties describe it, in the host's record. Every field is
// 4-byte aligned or bytes: the same layout on every target (128 bytes).
struct VstPinProperties {
    char label[kVstMaxLabelLen];            //   0
    VstInt32 flags;                         //  64  VstPinPropertiesFlags
    VstInt32 arrangementType;               //  68  VstSpeakerArrangementType
    char shortLabel[kVstMaxShortLabelLen];  //  72
    char future[48];                        //  80
};

// One speaker of an arrangement (112 bytes on every target).
struct VstSpeakerProperties {
    float azimuth;              //   0  radians, -pi..pi
    float elevation;            //   4  radians, -pi/2..pi/2
    float radius;               //   8  metres
    float reserved;             //  12  0
    char name[kVstMaxNameLen];  //  16
    VstInt32 type;              //  80  VstSpeakerType
    char future[28];            //  84
};

// A channel arrangement, owned by the plug-in that hands it out. The speaker
// array is declared with 8 entries, as hosts allocate it; numChannels says
// how many are in use (904 bytes on every target).
struct VstSpeakerArrangement {
    VstInt32 type;                     //   0  VstSpeakerArrangementType
    VstInt32 numChannels;              //   4
    VstSpeakerProperties speakers[8];  //   8
};
// clang-format on

#pragma once
// Stand-in for the Audio Unit v2 interface (AUComponent and AudioUnitProperties):
// selectors, properties, scopes, records and statuses as the platform defines
// them, LP64 layouts checked below. Used wherever the Apple SDK is absent:
// on Linux and for the cross-built macOS bundle.
//
// Threads: a host renders on its render thread and makes every other request
// on threads of its choosing; format changes, initialise, reset and
// uninitialise never overlap a render of the same unit.

#include <cstddef>

#include "CoreAudio/CoreAudioTypes.h"
#include "CoreFoundation/CoreFoundation.h"
#include "CoreServices/CoreServices.h"

typedef ComponentInstance AudioUnit;
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
typedef UInt32 AudioUnitRenderActionFlags;
typedef UInt32 AudioUnitParameterUnit;
typedef UInt32 AudioUnitParameterOptions;
typedef UInt32 AUParameterEventType;

// Selectors of the Audio Unit requests; arguments in slot order after the
// instance, results through pointers, the status as the answer.
enum : SInt16 {
    kAudioUnitInitializeSelect = 1,    // ()
    kAudioUnitUninitializeSelect = 2,  // ()
    kAudioUnitGetPropertyInfoSelect =
        3,  // (id, scope, element, UInt32* size|null, Boolean* writable|null)
    kAudioUnitGetPropertySelect = 4,   // (id, scope, element, void* data, UInt32* ioSize)
    kAudioUnitSetPropertySelect = 5,   // (id, scope, element, const void* data, UInt32 size)
    kAudioUnitGetParameterSelect = 6,  // (id, scope, element, Float32* value)
    kAudioUnitSetParameterSelect = 7,  // (id, scope, element, Float32 value, UInt32 offset)
    kAudioUnitResetSelect = 9,         // (scope, element)
    kAudioUnitAddPropertyListenerSelect = 10,     // (id, proc, void* refCon)
    kAudioUnitRemovePropertyListenerSelect = 11,  // (id, proc): every registration of proc for id
    kAudioUnitRenderSelect = 14,  // (flags*, const AudioTimeStamp*, bus, frames, AudioBufferList*)
    kAudioUnitAddRenderNotifySelect = 15,     // (proc, void* refCon)
    kAudioUnitRemoveRenderNotifySelect = 16,  // (proc, void* refCon)
    kAudioUnitScheduleParametersSelect = 17,  // (const AudioUnitParameterEvent*, UInt32 count)
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,  // (id, proc, void* refCon)
};

enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,              // global; CFPropertyListRef: saved state
    kAudioUnitProperty_MakeConnection = 1,         // input; AudioUnitConnection, write only
    kAudioUnitProperty_SampleRate = 2,             // input/output; Float64
    kAudioUnitProperty_ParameterList = 3,          // any; AudioUnitParameterID[]
    kAudioUnitProperty_ParameterInfo = 4,          // element = parameter ID; AudioUnitParameterInfo
    kAudioUnitProperty_StreamFormat = 8,           // input/output; AudioStreamBasicDescription
    kAudioUnitProperty_ElementCount = 11,          // any; UInt32
    kAudioUnitProperty_Latency = 12,               // global; Float64 seconds
    kAudioUnitProperty_SupportedNumChannels = 13,  // global; AUChannelInfo[]
    kAudioUnitProperty_MaximumFramesPerSlice = 14,  // global; UInt32
    kAudioUnitProperty_ParameterValueStrings = 16,  // any; CFArrayRef
    kAudioUnitProperty_TailTime = 20,               // global; Float64 seconds
    kAudioUnitProperty_BypassEffect = 21,           // global; UInt32 0 or 1
    kAudioUnitProperty_LastRenderError = 22,        // global; OSStatus
    kAudioUnitProperty_SetRenderCallback = 23,      // input; AURenderCallbackStruct, write only
    kAudioUnitProperty_InPlaceProcessing = 29,      // global; UInt32 0 or 1
};

enum : OSStatus {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
};

enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,  // the buffers hold silence
    kAudioUnitRenderAction_PostRenderError = 1u << 8,
};

// Input supplier: fills ioData with inNumberFrames frames for input bus
// inBusNumber, answers a status. Called on the render thread.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                     UInt32 inNumberFrames, AudioBufferList* ioData);

typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit,
                                              AudioUnitPropertyID inID, AudioUnitScope inScope,
                                              AudioUnitElement inElement);

struct AURenderCallbackStruct {
    AURenderCallback inputProc;  // 0: null disconnects
    void* inputProcRefCon;       // 8
};

struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;  // 0: null disconnects
    UInt32 sourceOutputNumber;  // 8
    UInt32 destInputNumber;     // 12
};

// Channel configuration; -1 on both sides means "any count, the same on both".
struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};

struct AudioUnitParameterInfo {
    char name[52];                         // 0: UTF-8, NUL-terminated
    CFStringRef unitName;                  // 56
    UInt32 clumpID;                        // 64
    CFStringRef cfNameString;              // 72: valid with the HasCFNameString flag
    AudioUnitParameterUnit unit;           // 80
    AudioUnitParameterValue minValue;      // 84
    AudioUnitParameterValue maxValue;      // 88
    AudioUnitParameterValue defaultValue;  // 92
    AudioUnitParameterOptions flags;       // 96
};

enum : AudioUnitParameterUnit { kAudioUnitParameterUnit_Generic = 0 };

enum : AudioUnitParameterOptions {
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_CanRamp = 1u << 25,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

enum : AUParameterEventType {
    kParameterEvent_Immediate = 1,
    kParameterEvent_Ramped = 2,
};

// A parameter change scheduled for the next render slice.
struct AudioUnitParameterEvent {
    AudioUnitScope scope;            // 0
    AudioUnitElement element;        // 4
    AudioUnitParameterID parameter;  // 8
    AUParameterEventType eventType;  // 12
    union {
        struct {
            SInt32 startBufferOffset;  // may be negative: began in an earlier slice
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;  // 16
};

enum : OSType { kAudioUnitType_Effect = 0x61756678 };  // 'aufx'

extern "C" {
// Renders a unit's output: the system routes it to the unit's entry. A unit
// calls it to pull input from a unit connected to it. Defined by the host side
// off macOS, by the AudioToolbox framework on macOS.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames, AudioBufferList* ioData);
}

static_assert(sizeof(AudioUnitParameterInfo) == 104, "parameter info layout");
static_assert(offsetof(AudioUnitParameterInfo, unitName) == 56 &&
                  offsetof(AudioUnitParameterInfo, clumpID) == 64 &&
                  offsetof(AudioUnitParameterInfo, cfNameString) == 72 &&
                  offsetof(AudioUnitParameterInfo, unit) == 80 &&
                  offsetof(AudioUnitParameterInfo, defaultValue) == 92 &&
                  offsetof(AudioUnitParameterInfo, flags) == 96,
              "parameter info layout");
static_assert(sizeof(AURenderCallbackStruct) == 16, "render callback layout");
static_assert(sizeof(AudioUnitConnection) == 16, "connection layout");
static_assert(sizeof(AUChannelInfo) == 4, "channel info layout");
static_assert(sizeof(AudioUnitParameterEvent) == 32, "parameter event layout");

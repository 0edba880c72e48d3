// The plug-in record must have the layout every VST 2.4 host compiled for the
// same target expects; a field one slot off is a crash in the host. GCC and
// MSVC lay this record out alike on both targets (it holds no 64-bit
// integer or double, whose alignment differs between 32-bit Linux and
// Windows), so one table serves Windows and Linux.

#include <cstddef>
#include <type_traits>

#include "sdk/vst2/aeffect.h"

// One row per field: its offset on x86-64, then on 32-bit x86.
#if defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(void*) == 8, "x86-64");
#define MAVREL_AT(field, x64, x86) static_assert(offsetof(AEffect, field) == (x64), #field)
#define MAVREL_SIZE(x64, x86) static_assert(sizeof(AEffect) == (x64), "record size")
#elif defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(void*) == 4, "32-bit x86");
#define MAVREL_AT(field, x64, x86) static_assert(offsetof(AEffect, field) == (x86), #field)
#define MAVREL_SIZE(x64, x86) static_assert(sizeof(AEffect) == (x86), "record size")
#else
#error "the VST 2.4 record layout is checked for x86-64 and 32-bit x86 only"
#endif

MAVREL_AT(magic, 0, 0);
MAVREL_AT(dispatcher, 8, 4);
MAVREL_AT(process, 16, 8);
MAVREL_AT(setParameter, 24, 12);
MAVREL_AT(getParameter, 32, 16);
MAVREL_AT(numPrograms, 40, 20);
MAVREL_AT(numParams, 44, 24);
MAVREL_AT(numInputs, 48, 28);
MAVREL_AT(numOutputs, 52, 32);
MAVREL_AT(flags, 56, 36);
MAVREL_AT(resvd1, 64, 40);
MAVREL_AT(resvd2, 72, 44);
MAVREL_AT(initialDelay, 80, 48);
MAVREL_AT(realQualities, 84, 52);
MAVREL_AT(offQualities, 88, 56);
MAVREL_AT(ioRatio, 92, 60);
MAVREL_AT(object, 96, 64);
MAVREL_AT(user, 104, 68);
MAVREL_AT(uniqueID, 112, 72);
MAVREL_AT(version, 116, 76);
MAVREL_AT(processReplacing, 120, 80);
MAVREL_AT(processDoubleReplacing, 128, 84);
MAVREL_AT(future, 136, 88);
MAVREL_SIZE(192, 144);

#undef MAVREL_AT
#undef MAVREL_SIZE

// The channel records hold only bytes and 4-byte fields: one layout everywhere.
static_assert(offsetof(VstPinProperties, label) == 0, "label");
static_assert(offsetof(VstPinProperties, flags) == 64, "flags");
static_assert(offsetof(VstPinProperties, arrangementType) == 68, "arrangementType");
static_assert(offsetof(VstPinProperties, shortLabel) == 72, "shortLabel");
static_assert(offsetof(VstPinProperties, future) == 80, "future");
static_assert(sizeof(VstPinProperties) == 128, "pin record size");
static_assert(offsetof(VstSpeakerProperties, azimuth) == 0, "azimuth");
static_assert(offsetof(VstSpeakerProperties, elevation) == 4, "elevation");
static_assert(offsetof(VstSpeakerProperties, radius) == 8, "radius");
static_assert(offsetof(VstSpeakerProperties, reserved) == 12, "reserved");
static_assert(offsetof(VstSpeakerProperties, name) == 16, "name");
static_assert(offsetof(VstSpeakerProperties, type) == 80, "type");
static_assert(offsetof(VstSpeakerProperties, future) == 84, "speaker future");
static_assert(sizeof(VstSpeakerProperties) == 112, "speaker record size");
static_assert(offsetof(VstSpeakerArrangement, type) == 0, "arrangement type");
static_assert(offsetof(VstSpeakerArrangement, numChannels) == 4, "numChannels");
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8, "speakers");
static_assert(sizeof(VstSpeakerArrangement) == 904, "arrangement record size");
static_assert(std::is_standard_layout<VstPinProperties>::value && std::is_standard_layout<VstSpeakerArrangement>::value,
              "plain C records");
static_assert(kVstPinIsActive == 1 && kVstPinIsStereo == 2 && kVstPinUseSpeaker == 4, "pin flags");
static_assert(kSpeakerArrStereo == 1 && kSpeakerL == 1 && kSpeakerR == 2, "stereo codes");

static_assert(sizeof(VstInt32) == 4 && sizeof(float) == 4, "32-bit fields");
static_assert(sizeof(VstIntPtr) == sizeof(void*), "pointer-sized integer");
static_assert(std::is_standard_layout<AEffect>::value, "plain C record");
static_assert(kEffectMagic == 0x56737450, "'VstP', first character most significant");
static_assert(vstFourCharCode("kzdw") == 1803183223, "'kzdw'");

// On 32-bit Windows the convention is part of the function type: a host
// calling with cdecl must meet a cdecl function, whatever the compiler's
// default. (Elsewhere there is only one convention.)
#if defined(_WIN32) && !defined(_WIN64)
static_assert(std::is_same<AEffectDispatcherProc,
                           VstIntPtr(__cdecl*)(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)>::value,
              "dispatcher is cdecl");
static_assert(!std::is_same<AEffectDispatcherProc,
                            VstIntPtr(__stdcall*)(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)>::value,
              "dispatcher is not stdcall");
static_assert(std::is_same<audioMasterCallback,
                           VstIntPtr(__cdecl*)(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)>::value,
              "host callback is cdecl");
static_assert(std::is_same<AEffectProcessProc, void(__cdecl*)(AEffect*, float**, float**, VstInt32)>::value,
              "process is cdecl");
static_assert(std::is_same<AEffectProcessDoubleProc, void(__cdecl*)(AEffect*, double**, double**, VstInt32)>::value,
              "double process is cdecl");
static_assert(std::is_same<AEffectSetParameterProc, void(__cdecl*)(AEffect*, VstInt32, float)>::value,
              "setParameter is cdecl");
static_assert(std::is_same<AEffectGetParameterProc, float(__cdecl*)(AEffect*, VstInt32)>::value,
              "getParameter is cdecl");
static_assert(std::is_same<VstPluginEntryProc, AEffect*(__cdecl*)(audioMasterCallback)>::value, "entry is cdecl");
#endif

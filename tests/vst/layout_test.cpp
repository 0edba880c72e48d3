// The plug-in record must have the layout every VST 2.4 host compiled for the
// same target expects; a field one slot off is a crash in the host. GCC and
// MSVC lay this record out alike on both targets (it holds no 64-bit
// integer or double, whose alignment differs between 32-bit Linux and
// Windows), so one table serves Windows and Linux.

#include <cstddef>
#include <type_traits>

#include "sdk/vst2/aeffect.h"

#if defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(void*) == 8, "x86-64");
static_assert(offsetof(AEffect, magic) == 0, "magic");
static_assert(offsetof(AEffect, dispatcher) == 8, "dispatcher");
static_assert(offsetof(AEffect, process) == 16, "process");
static_assert(offsetof(AEffect, setParameter) == 24, "setParameter");
static_assert(offsetof(AEffect, getParameter) == 32, "getParameter");
static_assert(offsetof(AEffect, numPrograms) == 40, "numPrograms");
static_assert(offsetof(AEffect, numParams) == 44, "numParams");
static_assert(offsetof(AEffect, numInputs) == 48, "numInputs");
static_assert(offsetof(AEffect, numOutputs) == 52, "numOutputs");
static_assert(offsetof(AEffect, flags) == 56, "flags");
static_assert(offsetof(AEffect, resvd1) == 64, "resvd1");
static_assert(offsetof(AEffect, resvd2) == 72, "resvd2");
static_assert(offsetof(AEffect, initialDelay) == 80, "initialDelay");
static_assert(offsetof(AEffect, realQualities) == 84, "realQualities");
static_assert(offsetof(AEffect, offQualities) == 88, "offQualities");
static_assert(offsetof(AEffect, ioRatio) == 92, "ioRatio");
static_assert(offsetof(AEffect, object) == 96, "object");
static_assert(offsetof(AEffect, user) == 104, "user");
static_assert(offsetof(AEffect, uniqueID) == 112, "uniqueID");
static_assert(offsetof(AEffect, version) == 116, "version");
static_assert(offsetof(AEffect, processReplacing) == 120, "processReplacing");
static_assert(offsetof(AEffect, processDoubleReplacing) == 128, "processDoubleReplacing");
static_assert(offsetof(AEffect, future) == 136, "future");
static_assert(sizeof(AEffect) == 192, "record size");
#elif defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(void*) == 4, "32-bit x86");
static_assert(offsetof(AEffect, magic) == 0, "magic");
static_assert(offsetof(AEffect, dispatcher) == 4, "dispatcher");
static_assert(offsetof(AEffect, process) == 8, "process");
static_assert(offsetof(AEffect, setParameter) == 12, "setParameter");
static_assert(offsetof(AEffect, getParameter) == 16, "getParameter");
static_assert(offsetof(AEffect, numPrograms) == 20, "numPrograms");
static_assert(offsetof(AEffect, numParams) == 24, "numParams");
static_assert(offsetof(AEffect, numInputs) == 28, "numInputs");
static_assert(offsetof(AEffect, numOutputs) == 32, "numOutputs");
static_assert(offsetof(AEffect, flags) == 36, "flags");
static_assert(offsetof(AEffect, resvd1) == 40, "resvd1");
static_assert(offsetof(AEffect, resvd2) == 44, "resvd2");
static_assert(offsetof(AEffect, initialDelay) == 48, "initialDelay");
static_assert(offsetof(AEffect, realQualities) == 52, "realQualities");
static_assert(offsetof(AEffect, offQualities) == 56, "offQualities");
static_assert(offsetof(AEffect, ioRatio) == 60, "ioRatio");
static_assert(offsetof(AEffect, object) == 64, "object");
static_assert(offsetof(AEffect, user) == 68, "user");
static_assert(offsetof(AEffect, uniqueID) == 72, "uniqueID");
static_assert(offsetof(AEffect, version) == 76, "version");
static_assert(offsetof(AEffect, processReplacing) == 80, "processReplacing");
static_assert(offsetof(AEffect, processDoubleReplacing) == 84, "processDoubleReplacing");
static_assert(offsetof(AEffect, future) == 88, "future");
static_assert(sizeof(AEffect) == 144, "record size");
#else
#error "the VST 2.4 record layout is checked for x86-64 and 32-bit x86 only"
#endif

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
static_assert(std::is_same<AEffectProcessDoubleProc,
                           void(__cdecl*)(AEffect*, double**, double**, VstInt32)>::value,
              "double process is cdecl");
static_assert(std::is_same<AEffectSetParameterProc, void(__cdecl*)(AEffect*, VstInt32, float)>::value,
              "setParameter is cdecl");
static_assert(std::is_same<AEffectGetParameterProc, float(__cdecl*)(AEffect*, VstInt32)>::value,
              "getParameter is cdecl");
static_assert(std::is_same<VstPluginEntryProc, AEffect*(__cdecl*)(audioMasterCallback)>::value,
              "entry is cdecl");
#endif

/*
 * Stops the build when a checked size or field offset of a CLAP record differs from the expected
 * one, before a mismatched plug-in can run. Nothing here runs: the architecture macros set one
 * constant, pick() turns it into the expected number, and the asserts compare that with the
 * structs from abi.h. A plain number instead of pick() means both targets agree.
 */
#pragma once
// Sizes and offsets of the CLAP records as hosts lay them out, checked on every
// compile: x86-64 (Linux and Windows) and 32-bit x86 Windows.

#include <cstddef>

#include "sdk/clap/abi.h"

namespace clap_abi::layout {

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr bool k64 = true;
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr bool k64 = false;
#else
#error "CLAP layouts are checked for x86-64 and 32-bit x86 only"
#endif

// Only the current target's number is tested, so a changed record needs both columns worked out.
constexpr std::size_t pick(std::size_t x64, std::size_t x86) { return k64 ? x64 : x86; }

static_assert(sizeof(Version) == 12);
static_assert(sizeof(bool) == 1);

// Pointers follow the 12-byte Version at 16 on x86-64, where they align to 8, and at 12 on x86: 16
// + 3 * 8 = 40, 12 + 3 * 4 = 24.
static_assert(sizeof(PluginEntry) == pick(40, 24));
static_assert(offsetof(PluginEntry, init) == pick(16, 12));
static_assert(offsetof(PluginEntry, getFactory) == pick(32, 20));

static_assert(sizeof(PluginDescriptor) == pick(88, 48));
static_assert(offsetof(PluginDescriptor, id) == pick(16, 12));
static_assert(offsetof(PluginDescriptor, features) == pick(80, 44));

static_assert(sizeof(Plugin) == pick(96, 48));
static_assert(offsetof(Plugin, init) == pick(16, 8));
static_assert(offsetof(Plugin, process) == pick(72, 36));
static_assert(offsetof(Plugin, onMainThread) == pick(88, 44));

static_assert(sizeof(Host) == pick(88, 48));
static_assert(offsetof(Host, hostData) == pick(16, 12));
static_assert(offsetof(Host, getExtension) == pick(56, 32));
static_assert(offsetof(Host, requestCallback) == pick(80, 44));

static_assert(sizeof(Process) == pick(64, 40));
static_assert(offsetof(Process, framesCount) == 8);
static_assert(offsetof(Process, transport) == pick(16, 12));
static_assert(offsetof(Process, audioInputs) == pick(24, 16));
static_assert(offsetof(Process, audioInputsCount) == pick(40, 24));
static_assert(offsetof(Process, inEvents) == pick(48, 32));
static_assert(offsetof(Process, outEvents) == pick(56, 36));

static_assert(sizeof(AudioBuffer) == pick(32, 24));
static_assert(offsetof(AudioBuffer, data64) == pick(8, 4));
static_assert(offsetof(AudioBuffer, channelCount) == pick(16, 8));
static_assert(offsetof(AudioBuffer, constantMask) == pick(24, 16));

static_assert(sizeof(EventHeader) == 16);
static_assert(sizeof(ParamValueEvent) == pick(56, 48));
static_assert(offsetof(ParamValueEvent, paramId) == 16);
static_assert(offsetof(ParamValueEvent, cookie) == pick(24, 20));
static_assert(offsetof(ParamValueEvent, noteId) == pick(32, 24));
static_assert(offsetof(ParamValueEvent, value) == pick(48, 40));

// Equal on both targets because padding absorbs the difference: module ends at 272 + 1024 = 1296
// on x86-64, and at 268 + 1024 = 1292 on x86, where four bytes of padding follow.
static_assert(sizeof(ParamInfo) == 1320);
static_assert(offsetof(ParamInfo, cookie) == 8);
static_assert(offsetof(ParamInfo, name) == pick(16, 12));
static_assert(offsetof(ParamInfo, module) == pick(272, 268));
static_assert(offsetof(ParamInfo, minValue) == 1296);
static_assert(offsetof(ParamInfo, defaultValue) == 1312);

// On x86-64 the last field ends at 284 and pointer alignment rounds the size up to 288; on x86 272
// + 4 = 276 already fits.
static_assert(sizeof(AudioPortInfo) == pick(288, 276));
static_assert(offsetof(AudioPortInfo, name) == 4);
static_assert(offsetof(AudioPortInfo, flags) == 260);
static_assert(offsetof(AudioPortInfo, channelCount) == 264);
static_assert(offsetof(AudioPortInfo, portType) == pick(272, 268));
static_assert(offsetof(AudioPortInfo, inPlacePair) == pick(280, 272));

}  // namespace clap_abi::layout

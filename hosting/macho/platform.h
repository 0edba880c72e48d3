#pragma once
// The macOS platform under a loaded image: what its libSystem and
// CoreFoundation imports bind to. Functions whose meaning is the same on
// glibc are glibc's own (rand and srand too, so a host's srand seeds the
// image's draws); the rest are translated: errno numbers, the pthread objects
// and their static initializers, the stack guard, stderr, the C locale's
// rune table, dlopen, __cxa_atexit, and the unwinder.

#include <string>

namespace mavrel::macho {

constexpr const char* kLibSystem = "/usr/lib/libSystem.B.dylib";
constexpr const char* kCoreFoundation = "/System/Library/Frameworks/CoreFoundation.framework/Versions/A/CoreFoundation";

// The address a libSystem import binds to, or null when it is not offered.
const void* libSystemImport(const std::string& symbol);

// Allocation failures on demand, for tests of out-of-memory paths: after
// `successes` more successful allocations by loaded images, every allocation
// fails (answers null with ENOMEM) until this is called with a negative count.
void failImageAllocationsAfter(long successes);

// macOS error numbers from Linux ones and back (1 to 34 agree but for 11); a Linux
// number without a macOS counterpart becomes EIO.
int macosErrno(int linuxErrno);
int linuxErrno(int macosErrno);

}  // namespace mavrel::macho

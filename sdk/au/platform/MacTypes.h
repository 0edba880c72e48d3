#pragma once
// Stand-in for the platform's basic scalar types, used wherever the Apple SDK
// is absent (on Linux and for the cross-built macOS bundle). Names, widths and values
// follow the public platform interface so the same component source compiles
// against either.

#include <cstdint>

typedef std::uint8_t UInt8;
typedef std::int8_t SInt8;
typedef std::uint16_t UInt16;
typedef std::int16_t SInt16;
typedef std::uint32_t UInt32;
typedef std::int32_t SInt32;
typedef std::uint64_t UInt64;
typedef std::int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;  // one byte, 0 or 1
typedef SInt16 OSErr;
typedef SInt32 OSStatus;  // every status in the interface is 32-bit
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef char* Ptr;
typedef Ptr* Handle;

enum : OSStatus {
    noErr = 0,
    paramErr = -50,     // a null pointer or an argument out of range
    memFullErr = -108,  // allocation failed
};

static_assert(sizeof(Boolean) == 1, "Boolean is one byte");
static_assert(sizeof(Float32) == 4 && sizeof(Float64) == 8, "IEEE single and double");

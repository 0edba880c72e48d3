#pragma once
// Stand-in for the small part of CoreFoundation the Audio Unit layer uses:
// reference-counted objects, constant strings for parameter names and data
// objects for saved state. Only used where the system frameworks are absent.
//
// Objects of this layer carry their whole layout in the object itself, so a
// host and a component that each link their own copy of the layer can hand
// objects to each other: either side may retain, read and release them.
// The allocation goes through the C library's malloc/free, which both share.

#include <atomic>

#include "MacTypes.h"

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef UInt32 CFStringEncoding;
typedef const void* CFTypeRef;
typedef const void* CFPropertyListRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFData* CFDataRef;

enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100 };

// The default allocator; the stand-in has only that one.
#define kCFAllocatorDefault (static_cast<CFAllocatorRef>(nullptr))

// Common head of every object. `constant` objects live for the whole process
// (CFSTR literals): retain and release leave them alone.
struct CFStandInObjectHead {
    CFTypeID typeID;
    bool constant;
    mutable std::atomic<CFIndex> retainCount;
};

struct __CFString {
    CFStandInObjectHead head;
    const char* utf8;  // NUL-terminated
};

struct __CFData {
    CFStandInObjectHead head;
    CFIndex length;
    // `length` bytes follow the object
};

enum : CFTypeID { kCFStandInStringTypeID = 7, kCFStandInDataTypeID = 20 };

// A constant string object for a literal, made once per use site and never
// released (CFSTR's contract).
#define CFSTR(literal)                                                           \
    ([]() noexcept -> CFStringRef {                                             \
        static const __CFString object{{kCFStandInStringTypeID, true, {1}}, "" literal}; \
        return &object;                                                         \
    }())

extern "C" {
// Null is refused: retain answers null, release does nothing.
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
CFTypeID CFStringGetTypeID(void);
CFTypeID CFDataGetTypeID(void);

// Writes the string and its terminator when they fit in bufferSize bytes and
// answers true; otherwise answers false. Only UTF-8 is offered.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);

// A new data object (retain count 1) holding a copy of the bytes; null when the
// length is negative, the bytes are null with a non-zero length, or memory runs out.
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);
}

// Arrays appear only as the type of the parameter value strings, which this
// layer never creates.
typedef const struct __CFArray* CFArrayRef;

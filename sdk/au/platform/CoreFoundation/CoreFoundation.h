#pragma once
// Stand-in for the small part of CoreFoundation the Audio Unit layer uses:
// reference-counted objects, constant strings for parameter names and data
// objects for saved state, and, for a macOS target, the dictionaries and
// numbers of the saved-state property list.
//
// Built for macOS (the cross-built bundle) this header only declares the
// system framework's functions with their real signatures; the objects are
// the framework's and nothing of the layer below is compiled in. Everywhere
// else the layer below defines its own objects.

#include "MacTypes.h"

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef UInt32 CFStringEncoding;
typedef const void* CFTypeRef;
typedef CFTypeRef CFPropertyListRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFData* CFDataRef;
// Arrays appear only as the type of the parameter value strings, which this
// layer never creates.
typedef const struct __CFArray* CFArrayRef;

enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100 };

#if defined(__APPLE__)

typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFNumber* CFNumberRef;
typedef CFIndex CFNumberType;
enum : CFNumberType { kCFNumberSInt32Type = 3 };

typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(const void* value);

struct CFDictionaryKeyCallBacks {
    CFIndex version;
    CFDictionaryRetainCallBack retain;
    CFDictionaryReleaseCallBack release;
    CFDictionaryCopyDescriptionCallBack copyDescription;
    CFDictionaryEqualCallBack equal;
    CFDictionaryHashCallBack hash;
};

struct CFDictionaryValueCallBacks {
    CFIndex version;
    CFDictionaryRetainCallBack retain;
    CFDictionaryReleaseCallBack release;
    CFDictionaryCopyDescriptionCallBack copyDescription;
    CFDictionaryEqualCallBack equal;
};

// The compiler lays out a constant string object that points at the
// framework's class reference (___CFConstantStringClassReference).
#define CFSTR(literal) ((CFStringRef)__builtin___CFStringMakeConstantString("" literal ""))

extern "C" {
extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
CFTypeID CFStringGetTypeID(void);
CFTypeID CFDataGetTypeID(void);
CFTypeID CFDictionaryGetTypeID(void);

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);

CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef theData);
const UInt8* CFDataGetBytePtr(CFDataRef theData);

CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void* valuePtr);

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value);
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);
}

static_assert(sizeof(CFDictionaryKeyCallBacks) == 48 && sizeof(CFDictionaryValueCallBacks) == 40,
              "dictionary call-back records, LP64");

#else  // the layer's own objects

// Objects of this layer carry their whole layout in the object itself, so a
// host and a component that each link their own copy of the layer can hand
// objects to each other: either side may retain, read and release them.
// The allocation goes through the C library's malloc/free, which both share.

#include <atomic>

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
#define CFSTR(literal)                                                                   \
    ([]() noexcept -> CFStringRef {                                                      \
        static const __CFString object{{kCFStandInStringTypeID, true, {1}}, "" literal}; \
        return &object;                                                                  \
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

#endif

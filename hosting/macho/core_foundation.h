#pragma once
// A small CoreFoundation for loaded images, with macOS's object rules: every
// object starts with its class pointer (the compiler's constant strings point
// at ___CFConstantStringClassReference), CFGetTypeID answers macOS's type
// numbers, Create functions hand out a retain count of 1, constant strings
// ignore retain and release, and a release of null or of a freed object ends
// the process with a message, as it crashes on a Mac. Dictionaries keep their
// call-back records and retain, release and compare through them.
//
// The host side uses the same functions to read and make the objects it
// exchanges with an image.

#include <cstdint>
#include <string>
#include <vector>

namespace mavrel::macho::cf {

using TypeRef = const void*;
using TypeID = unsigned long;
using Index = long;

// macOS's type numbers.
enum : TypeID { kStringTypeID = 7, kDictionaryTypeID = 18, kDataTypeID = 20, kNumberTypeID = 22 };
enum : Index { kNumberSInt32Type = 3, kNumberSInt64Type = 4, kNumberFloat64Type = 6 };
constexpr std::uint32_t kStringEncodingUTF8 = 0x08000100;

using RetainCallBack = const void* (*)(const void* allocator, const void* value);
using ReleaseCallBack = void (*)(const void* allocator, const void* value);
using DescriptionCallBack = const void* (*)(const void* value);
using EqualCallBack = unsigned char (*)(const void* a, const void* b);
using HashCallBack = unsigned long (*)(const void* value);
struct DictionaryKeyCallBacks {
    Index version;
    RetainCallBack retain;
    ReleaseCallBack release;
    DescriptionCallBack copyDescription;
    EqualCallBack equal;
    HashCallBack hash;
};
struct DictionaryValueCallBacks {
    Index version;
    RetainCallBack retain;
    ReleaseCallBack release;
    DescriptionCallBack copyDescription;
    EqualCallBack equal;
};
static_assert(sizeof(DictionaryKeyCallBacks) == 48 && sizeof(DictionaryValueCallBacks) == 40, "LP64 records");

extern const DictionaryKeyCallBacks kTypeDictionaryKeyCallBacks;
extern const DictionaryValueCallBacks kTypeDictionaryValueCallBacks;

TypeRef Retain(TypeRef object);
void Release(TypeRef object);
Index GetRetainCount(TypeRef object);
TypeID GetTypeID(TypeRef object);
unsigned char Equal(TypeRef a, TypeRef b);

TypeRef StringCreateWithCString(const void* allocator, const char* text, std::uint32_t encoding);
unsigned char StringGetCString(TypeRef string, char* buffer, Index size, std::uint32_t encoding);

TypeRef DataCreate(const void* allocator, const std::uint8_t* bytes, Index length);
Index DataGetLength(TypeRef object);
const std::uint8_t* DataGetBytePtr(TypeRef object);

TypeRef NumberCreate(const void* allocator, Index type, const void* value);
unsigned char NumberGetValue(TypeRef object, Index type, void* value);

void* DictionaryCreateMutable(const void* allocator, Index capacity, const DictionaryKeyCallBacks* keys,
                              const DictionaryValueCallBacks* values);
void DictionarySetValue(void* object, const void* key, const void* value);
const void* DictionaryGetValue(TypeRef object, const void* key);
Index DictionaryGetCount(TypeRef object);

// Objects made and not yet freed (constant strings aside).
long liveObjects();
// Creation failures on demand, for tests of out-of-memory paths: after
// `successes` more objects, every Create answers null until this is called
// with a negative count.
void failCreationsAfter(long successes);

// A string's text, for checks; empty when the object is not a string.
std::string text(TypeRef string);

// The address a CoreFoundation import binds to, or null.
const void* coreFoundationImport(const std::string& symbol);

}  // namespace mavrel::macho::cf

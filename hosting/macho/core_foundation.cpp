/*
 * Makes, checks and frees reference-counted strings, data, numbers and dictionaries for loaded
 * images, and offers the functions by import name. The Create functions register each new object
 * through made in a mutex-guarded set, and later calls look it up there, through checked or as,
 * before touching it. Constant strings are recognised by their place in an image and are never
 * counted. The last Release takes an object out of the set before freeing it, and a dictionary
 * then releases its entries through its stored call-backs. A shared counter can make the Create
 * functions refuse.
 */
#include "core_foundation.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "import_table.h"
#include "macho_image.h"

namespace mavrel::macho::cf {

namespace {

// With no virtual functions, isa sits at offset 0, where an image looks for the class pointer. It
// also means destroy has to pick the derived type by isa before deleting.
struct Object {
    const void* isa;
    std::atomic<Index> retainCount{1};
};

struct Class {
    TypeID typeID;
};
// Objects are told apart by the address of their Class, so there must be one instance per kind;
// typeID only serves GetTypeID.
const Class kStringClass{kStringTypeID};
const Class kDataClass{kDataTypeID};
const Class kNumberClass{kNumberTypeID};
const Class kDictionaryClass{kDictionaryTypeID};

// ___CFConstantStringClassReference: only its address matters here.
alignas(16) unsigned char constantStringClass[96];

// The compiler's constant string record.
struct ConstantString {
    // Laid over bytes in the image, four 8-byte fields on LP64, so order and width must stay as
    // they are.
    const void* isa;
    long flags;  // 0x7c8: 8-bit characters
    const char* data;
    long length;
};
constexpr long kConstant8BitFlags = 0x7c8;

struct String : Object {
    std::string utf8;
};
struct Data : Object {
    std::vector<std::uint8_t> bytes;
};
struct Number : Object {
    Index type;
    // Creation fills both integer and real, whatever the type, so a 64-bit or double request in
    // NumberGetValue is a plain copy.
    std::int64_t integer;
    double real;
};
struct Dictionary : Object {
    DictionaryKeyCallBacks keys;
    DictionaryValueCallBacks values;
    // In insertion order; find searches it linearly and the hash call-back is not used.
    std::vector<std::pair<const void*, const void*>> entries;
};

// Guards the set of live objects, not their contents. It is not recursive, so no call-back and no
// Release may run while it is held.
std::mutex liveMutex;
// Never destroyed: objects may be released by static destructors at exit.
std::unordered_set<const void*>& live() {
    static auto* objects = new std::unordered_set<const void*>();
    return *objects;
}

[[noreturn]] void crash(const char* what, const void* object) {
    std::fprintf(stderr, "CoreFoundation: %s (%p)\n", what, object);
    std::abort();
}

// Creation failures on demand (failCreationsAfter).
std::atomic<long> creationsLeft{-1};
// A negative counter means no limit, 0 refuses, and a positive one is used up by one. After
// failCreationsAfter(2) the counter goes 2, 1, 0 and the third creation is refused.
bool creationAllowed() {
    long left = creationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return false;
        // A failed exchange reloads left, so the loop tests the new value and racing threads
        // cannot push the counter below 0.
        if (creationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    }
    return true;
}

// Finishes a new object: sets its class, then enters it in the live set. The count is already 1,
// and that reference belongs to the caller.
template <typename T>
T* made(T* object, const Class& type) {
    object->isa = &type;
    std::lock_guard<std::mutex> lock(liveMutex);
    live().insert(object);
    return object;
}

// A compiler-made constant string lives in a loaded image's __cfstring
// section; nothing else is read to tell, so a freed object is never touched.
bool isConstantString(const void* object) {
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    const Image* image = Image::containing(address);
    if (image == nullptr) return false;
    const bool inSection = image->section("__DATA_CONST", "__cfstring").contains(address) ||
                           image->section("__DATA", "__cfstring").contains(address);
    // The record is read only once the address is known to lie in the section; the isa test then
    // refuses an address that does not start a record.
    return inSection && static_cast<const ConstantString*>(object)->isa == constantStringClass;
}

// The object, checked to be one of ours and alive; constant strings answer null.
Object* checked(TypeRef object, const char* call) {
    // A null result therefore has one meaning for callers, a constant string, because null and
    // dead pointers end the process.
    if (object == nullptr) crash(call, object);
    if (isConstantString(object)) return nullptr;
    // Only the pointer's value is looked up, so a freed object's memory is not read.
    std::lock_guard<std::mutex> lock(liveMutex);
    if (live().count(object) == 0) crash(call, object);
    return const_cast<Object*>(static_cast<const Object*>(object));
}

// Answers null for null, for a constant string and for a live object of another class, but a
// pointer that is not live still ends the process in checked.
template <typename T>
const T* as(TypeRef object, const Class& type) {
    if (object == nullptr || isConstantString(object)) return nullptr;
    const Object* o = checked(object, "not a live object");
    return o->isa == &type ? static_cast<const T*>(o) : nullptr;
}

// Reads both kinds of string, constant and created. On false, out is left as it was.
bool stringText(TypeRef object, std::string& out) {
    if (isConstantString(object)) {
        const auto* constant = static_cast<const ConstantString*>(object);
        if (constant->flags != kConstant8BitFlags || constant->length < 0) return false;
        out.assign(constant->data, std::size_t(constant->length));
        return true;
    }
    if (const String* string = as<String>(object, kStringClass)) {
        out = string->utf8;
        return true;
    }
    return false;
}

// Called by Release once the object is out of the live set and liveMutex is free, because
// releasing the entries can lead back into Release, which locks it.
void destroy(Object* object) {
    if (object->isa == &kDictionaryClass) {
        auto* dictionary = static_cast<Dictionary*>(object);
        for (const auto& entry : dictionary->entries) {
            if (dictionary->keys.release) dictionary->keys.release(nullptr, entry.first);
            if (dictionary->values.release) dictionary->values.release(nullptr, entry.second);
        }
        delete dictionary;
    } else if (object->isa == &kStringClass) {
        delete static_cast<String*>(object);
    } else if (object->isa == &kDataClass) {
        delete static_cast<Data*>(object);
    } else {
        delete static_cast<Number*>(object);
    }
}

const void* retainValue(const void*, const void* value) { return Retain(value); }
void releaseValue(const void*, const void* value) { Release(value); }
// A string hashes by its text, so a constant and a created string with the same characters agree;
// other values hash by address.
unsigned long hashValue(const void* value) {
    std::string text;
    return stringText(value, text) ? std::hash<std::string>()(text) : reinterpret_cast<unsigned long>(value);
}

}  // namespace

const DictionaryKeyCallBacks kTypeDictionaryKeyCallBacks{0, retainValue, releaseValue, nullptr, Equal, hashValue};
const DictionaryValueCallBacks kTypeDictionaryValueCallBacks{0, retainValue, releaseValue, nullptr, Equal};

TypeRef Retain(TypeRef object) {
    if (Object* o = checked(object, "CFRetain of null or of no live object")) {
        // Relaxed order is enough, as the caller already holds a reference that keeps the object
        // alive.
        o->retainCount.fetch_add(1, std::memory_order_relaxed);
    }
    return object;
}

void Release(TypeRef object) {
    Object* o = checked(object, "CFRelease of null or of no live object");
    if (o == nullptr) return;
    // fetch_sub answers the count before the decrement, so 1 means this was the last reference.
    // Acquire-release order lets the freeing thread see what other threads wrote before their own
    // release.
    if (o->retainCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        // The entry goes before the memory does; otherwise a new object given the same address
        // could have its entry erased.
        std::lock_guard<std::mutex> lock(liveMutex);
        live().erase(o);
    }
    destroy(o);
}

Index GetRetainCount(TypeRef object) {
    const Object* o = checked(object, "CFGetRetainCount of null or of no live object");
    // Constant strings have no count, so they answer the largest Index.
    return o == nullptr ? Index(0x7fffffffffffffff) : o->retainCount.load(std::memory_order_relaxed);
}

TypeID GetTypeID(TypeRef object) {
    const Object* o = checked(object, "CFGetTypeID of null or of no live object");
    return o == nullptr ? kStringTypeID : static_cast<const Class*>(o->isa)->typeID;
}

// Compares by content within one type. The identity test comes first, so two nulls are equal and
// one null is not; otherwise both objects must be live or constant strings.
unsigned char Equal(TypeRef a, TypeRef b) {
    if (a == b) return 1;
    if (a == nullptr || b == nullptr || GetTypeID(a) != GetTypeID(b)) return 0;
    std::string x, y;
    if (stringText(a, x) && stringText(b, y)) return x == y;
    // The second as cannot answer null, since the type numbers were found equal above.
    if (const Data* d = as<Data>(a, kDataClass)) return d->bytes == as<Data>(b, kDataClass)->bytes;
    if (const Number* n = as<Number>(a, kNumberClass)) {
        const Number* m = as<Number>(b, kNumberClass);
        // Both forms are needed: 5 and 5.5 share the integer 5, while 2^53 and 2^53 + 1 share the
        // same double. The stored type is not compared, so a 32-bit 5 equals a double 5.0. Two
        // NaNs count as equal.
        return n->integer == m->integer && (n->real == m->real || (n->real != n->real && m->real != m->real));
    }
    return 0;
}

TypeRef StringCreateWithCString(const void*, const char* text, std::uint32_t encoding) {
    // creationAllowed comes last, so a call refused for its arguments does not use up a permitted
    // creation. DataCreate and DictionaryCreateMutable keep the same order.
    if (text == nullptr || encoding != kStringEncodingUTF8 || !creationAllowed()) return nullptr;
    auto* string = made(new String(), kStringClass);
    string->utf8 = text;
    return string;
}

unsigned char StringGetCString(TypeRef string, char* buffer, Index size, std::uint32_t encoding) {
    std::string value;
    // size includes the terminating zero: "abc" needs 4 bytes and fails with 3. On any failure the
    // buffer is left untouched.
    if (buffer == nullptr || size <= 0 || encoding != kStringEncodingUTF8 || !stringText(string, value) ||
        value.size() + 1 > std::size_t(size)) {
        return 0;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

TypeRef DataCreate(const void*, const std::uint8_t* bytes, Index length) {
    // Null bytes are accepted with length 0 and make an empty object.
    if (length < 0 || (bytes == nullptr && length != 0) || !creationAllowed()) return nullptr;
    auto* data = made(new Data(), kDataClass);
    data->bytes.assign(bytes, bytes + length);
    return data;
}

Index DataGetLength(TypeRef object) {
    const Data* data = as<Data>(object, kDataClass);
    if (data == nullptr) crash("CFDataGetLength of no data object", object);
    return Index(data->bytes.size());
}

const std::uint8_t* DataGetBytePtr(TypeRef object) {
    const Data* data = as<Data>(object, kDataClass);
    if (data == nullptr) crash("CFDataGetBytePtr of no data object", object);
    // Points into the object's own storage, so it is valid only while the caller keeps the object
    // alive; it may be null for empty data.
    return data->bytes.data();
}

TypeRef NumberCreate(const void*, Index type, const void* value) {
    if (value == nullptr) return nullptr;
    std::int64_t integer = 0;
    double real = 0;
    switch (type) {
        case kNumberSInt32Type: {
            std::int32_t v;
            // Copied with memcpy because the image's pointer is untyped and need not be aligned.
            std::memcpy(&v, value, sizeof v);
            integer = v;
            real = v;
            break;
        }
        case kNumberSInt64Type:
            std::memcpy(&integer, value, sizeof integer);
            real = double(integer);
            break;
        case kNumberFloat64Type:
            std::memcpy(&real, value, sizeof real);
            integer = std::int64_t(real);
            break;
        default: return nullptr;  // types the image does not use
    }
    // Asked only after the type is accepted, so an unsupported type costs no creation.
    if (!creationAllowed()) return nullptr;
    auto* number = made(new Number(), kNumberClass);
    number->type = type;
    number->integer = integer;
    number->real = real;
    return number;
}

unsigned char NumberGetValue(TypeRef object, Index type, void* value) {
    const Number* number = as<Number>(object, kNumberClass);
    if (number == nullptr || value == nullptr) return 0;
    if (type == kNumberSInt32Type) {
        // The low 32 bits are stored even when the number does not fit, and the result tells:
        // 4294967301 stores 5 and answers 0.
        const std::int32_t v = std::int32_t(number->integer);
        std::memcpy(value, &v, sizeof v);
        return v == number->integer;
    }
    if (type == kNumberSInt64Type) {
        std::memcpy(value, &number->integer, sizeof number->integer);
        return 1;
    }
    if (type == kNumberFloat64Type) {
        std::memcpy(value, &number->real, sizeof number->real);
        return 1;
    }
    return 0;
}

void* DictionaryCreateMutable(const void*, Index capacity, const DictionaryKeyCallBacks* keys,
                              const DictionaryValueCallBacks* values) {
    // capacity is only checked for its sign; entries grows as needed.
    if (capacity < 0 || !creationAllowed()) return nullptr;
    auto* dictionary = made(new Dictionary(), kDictionaryClass);
    // The call-back records are copied, so the caller's may go away. Null records become all-null
    // ones: nothing is retained and keys compare by address.
    dictionary->keys = keys != nullptr ? *keys : DictionaryKeyCallBacks{};
    dictionary->values = values != nullptr ? *values : DictionaryValueCallBacks{};
    return dictionary;
}

namespace {
// Anything but a live dictionary ends the process with the caller's message, so callers need no
// null check.
Dictionary* dictionaryOf(TypeRef object, const char* call) {
    auto* dictionary = const_cast<Dictionary*>(as<Dictionary>(object, kDictionaryClass));
    if (dictionary == nullptr) crash(call, object);
    return dictionary;
}
std::pair<const void*, const void*>* find(Dictionary* dictionary, const void* key) {
    for (auto& entry : dictionary->entries) {
        // Identity is tried before the equal call-back, which gets the stored key first.
        if (entry.first == key || (dictionary->keys.equal && dictionary->keys.equal(entry.first, key))) return &entry;
    }
    return nullptr;
}
}  // namespace

void DictionarySetValue(void* object, const void* key, const void* value) {
    Dictionary* dictionary = dictionaryOf(object, "CFDictionarySetValue of no dictionary");
    // Retained before the old value is released. Setting the value already stored takes its count
    // from 1 to 2 and back to 1; the other order would free it first.
    if (dictionary->values.retain) value = dictionary->values.retain(nullptr, value);
    if (auto* entry = find(dictionary, key)) {
        // A key already present stays as stored, and the caller's equal key is not retained.
        const void* old = entry->second;
        entry->second = value;
        if (dictionary->values.release) dictionary->values.release(nullptr, old);
        return;
    }
    if (dictionary->keys.retain) key = dictionary->keys.retain(nullptr, key);
    dictionary->entries.emplace_back(key, value);
}

const void* DictionaryGetValue(TypeRef object, const void* key) {
    Dictionary* dictionary = dictionaryOf(object, "CFDictionaryGetValue of no dictionary");
    const auto* entry = find(dictionary, key);
    // The value is not retained for the caller, and a missing key looks the same as a stored null.
    return entry == nullptr ? nullptr : entry->second;
}

Index DictionaryGetCount(TypeRef object) {
    return Index(dictionaryOf(object, "CFDictionaryGetCount of no dictionary")->entries.size());
}

// Every negative count is stored as -1, which lifts the limit.
void failCreationsAfter(long successes) { creationsLeft.store(successes < 0 ? -1 : successes); }

long liveObjects() {
    std::lock_guard<std::mutex> lock(liveMutex);
    return long(live().size());
}

std::string text(TypeRef string) {
    std::string value;
    return string != nullptr && stringText(string, value) ? value : std::string();
}

namespace {
// The type numbers are enumerators, while an image calls functions to get them, so each needs one
// whose address can go in the table.
TypeID stringTypeID() { return kStringTypeID; }
TypeID dataTypeID() { return kDataTypeID; }
TypeID dictionaryTypeID() { return kDictionaryTypeID; }
TypeID numberTypeID() { return kNumberTypeID; }

// Function rows bind to code. The last three rows are data symbols and bind to the address of the
// object itself.
const ImportRow kRows[] = {
    {"_CFRetain", functionAddress(Retain)},
    {"_CFRelease", functionAddress(Release)},
    {"_CFGetRetainCount", functionAddress(GetRetainCount)},
    {"_CFGetTypeID", functionAddress(GetTypeID)},
    {"_CFEqual", functionAddress(Equal)},
    {"_CFStringGetTypeID", functionAddress(stringTypeID)},
    {"_CFDataGetTypeID", functionAddress(dataTypeID)},
    {"_CFDictionaryGetTypeID", functionAddress(dictionaryTypeID)},
    {"_CFNumberGetTypeID", functionAddress(numberTypeID)},
    {"_CFStringCreateWithCString", functionAddress(StringCreateWithCString)},
    {"_CFStringGetCString", functionAddress(StringGetCString)},
    {"_CFDataCreate", functionAddress(DataCreate)},
    {"_CFDataGetLength", functionAddress(DataGetLength)},
    {"_CFDataGetBytePtr", functionAddress(DataGetBytePtr)},
    {"_CFNumberCreate", functionAddress(NumberCreate)},
    {"_CFNumberGetValue", functionAddress(NumberGetValue)},
    {"_CFDictionaryCreateMutable", functionAddress(DictionaryCreateMutable)},
    {"_CFDictionarySetValue", functionAddress(DictionarySetValue)},
    {"_CFDictionaryGetValue", functionAddress(DictionaryGetValue)},
    {"_CFDictionaryGetCount", functionAddress(DictionaryGetCount)},
    {"___CFConstantStringClassReference", constantStringClass},
    {"_kCFTypeDictionaryKeyCallBacks", &kTypeDictionaryKeyCallBacks},
    {"_kCFTypeDictionaryValueCallBacks", &kTypeDictionaryValueCallBacks},
};
}  // namespace

const void* coreFoundationImport(const std::string& symbol) { return lookUp(kRows, symbol); }

}  // namespace mavrel::macho::cf

/*
 * Implements retain, release, type checks and byte access for string and data objects that start
 * with one common head. CFDataCreate puts head, length and payload in a single malloc block, which
 * the last CFRelease frees whole. String and data readers check the type ID before touching
 * anything past the head.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "CoreFoundation/CoreFoundation.h"

namespace {

// Valid only while the head stays the first member of every object struct.
const CFStandInObjectHead* headOf(CFTypeRef object) {
    return static_cast<const CFStandInObjectHead*>(object);
}

}  // namespace

extern "C" {

CFTypeRef CFRetain(CFTypeRef object) {
    if (object == nullptr) return nullptr;
    const CFStandInObjectHead* head = headOf(object);
    // Relaxed is enough: the caller already holds a reference, so the count cannot reach zero
    // meanwhile.
    if (!head->constant) head->retainCount.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void CFRelease(CFTypeRef object) {
    if (object == nullptr) return;
    const CFStandInObjectHead* head = headOf(object);
    if (head->constant) return;
    // fetch_sub returns the count before the decrement, so 1 marks the last owner. Acquire-release
    // ordering makes other owners' earlier accesses happen before the free.
    if (head->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        head->~CFStandInObjectHead();
        std::free(const_cast<void*>(object));
    }
}

CFIndex CFGetRetainCount(CFTypeRef object) {
    return object == nullptr ? 0 : headOf(object)->retainCount.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef object) { return object == nullptr ? 0 : headOf(object)->typeID; }

CFTypeID CFStringGetTypeID(void) { return kCFStandInStringTypeID; }
CFTypeID CFDataGetTypeID(void) { return kCFStandInDataTypeID; }

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    if (string == nullptr || buffer == nullptr || bufferSize <= 0 ||
        encoding != kCFStringEncodingUTF8 || string->head.typeID != kCFStandInStringTypeID) {
        return false;
    }
    const std::size_t length = std::strlen(string->utf8);
    // The terminator counts: "Gain" needs bufferSize 5; with 4 the buffer stays untouched.
    if (length + 1 > static_cast<std::size_t>(bufferSize)) return false;
    std::memcpy(buffer, string->utf8, length + 1);
    return true;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (bytes == nullptr && length != 0)) return nullptr;
    void* memory = std::malloc(sizeof(__CFData) + static_cast<std::size_t>(length));
    if (memory == nullptr) return nullptr;
    __CFData* data = new (memory) __CFData{{kCFStandInDataTypeID, false, {1}}, length};
    if (length != 0)
        std::memcpy(reinterpret_cast<unsigned char*>(memory) + sizeof(__CFData), bytes,
                    static_cast<std::size_t>(length));
    return data;
}

CFIndex CFDataGetLength(CFDataRef data) {
    return data == nullptr || data->head.typeID != kCFStandInDataTypeID ? 0 : data->length;
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
    if (data == nullptr || data->head.typeID != kCFStandInDataTypeID) return nullptr;
    // For zero length this is still non-null, but points past the block and must not be read.
    return reinterpret_cast<const UInt8*>(data) + sizeof(__CFData);
}

}  // extern "C"

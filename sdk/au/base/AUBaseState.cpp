// AUBase's saved state (the ClassInfo property): the unit's own block, wrapped
// as the platform stores it.
#include <new>

#include "AUBase.h"

#ifdef __APPLE__
namespace {

// Throws instead of returning a status, so that the one catch block in SaveState frees the
// dictionary whichever entry fails.
void AddNumber(CFMutableDictionaryRef dictionary, CFStringRef key, SInt32 value) {
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    if (number == nullptr) throw std::bad_alloc();
    CFDictionarySetValue(dictionary, key, number);
    CFRelease(number);
}

}  // namespace

// The caller receives the dictionary with the reference from its creation and must release it;
// outData is written only on success.
OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    // Taken before the dictionary exists, so an exception from SaveStateData leaves nothing to
    // release.
    const std::vector<UInt8> block = SaveStateData();
    ComponentDescription description{};
    GetComponentInfo(reinterpret_cast<Component>(mComponentInstance), &description, nullptr, nullptr, nullptr);
    CFMutableDictionaryRef dictionary =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (dictionary == nullptr) return memFullErr;
    try {
        AddNumber(dictionary, CFSTR("version"), 0);
        // The unsigned four-byte codes are stored as signed 32-bit numbers: one with its top bit
        // set, such as 0x80000000, is saved as -2147483648.
        AddNumber(dictionary, CFSTR("type"), SInt32(description.componentType));
        AddNumber(dictionary, CFSTR("subtype"), SInt32(description.componentSubType));
        AddNumber(dictionary, CFSTR("manufacturer"), SInt32(description.componentManufacturer));
        CFDataRef data = CFDataCreate(nullptr, block.data(), CFIndex(block.size()));
        if (data == nullptr) throw std::bad_alloc();
        CFDictionarySetValue(dictionary, CFSTR("data"), data);
        CFRelease(data);
        CFDictionarySetValue(dictionary, CFSTR("name"), CFSTR("Untitled"));
    } catch (...) {
        // The unfinished dictionary has no other owner, so it must be freed before the exception
        // travels on.
        CFRelease(dictionary);
        throw;
    }
    *outData = dictionary;
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef state) {
    if (state == nullptr) return paramErr;
    if (CFGetTypeID(state) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    const void* data = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("data"));
    // The value is borrowed from the dictionary, so it is not released here; the null test comes
    // first because CFGetTypeID needs a real object.
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    auto block = static_cast<CFDataRef>(data);
    const CFIndex length = CFDataGetLength(block);
    // Checked while still signed: cast to size_t, a length of -1 would become the largest size.
    if (length < 0) return kAudioUnitErr_InvalidPropertyValue;
    return RestoreStateData(CFDataGetBytePtr(block), static_cast<std::size_t>(length));
}
#else
OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    const std::vector<UInt8> block = SaveStateData();
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, block.data(), CFIndex(block.size()));
    if (data == nullptr) return memFullErr;
    *outData = data;
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef state) {
    if (state == nullptr) return paramErr;
    // On this branch the state is the bare data SaveState made, so a dictionary is refused.
    if (CFGetTypeID(state) != CFDataGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    auto block = static_cast<CFDataRef>(state);
    const CFIndex length = CFDataGetLength(block);
    if (length < 0) return kAudioUnitErr_InvalidPropertyValue;
    return RestoreStateData(CFDataGetBytePtr(block), static_cast<std::size_t>(length));
}
#endif

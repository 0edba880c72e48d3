// The objects a module built against the stand-in CoreFoundation (the Linux
// module, or the component linked into a test) exchanges with this host,
// which shares that CoreFoundation with it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/au/module_entry.h"

namespace mavrel::test {

bool auSavedBlock(CFPropertyListRef state, std::vector<UInt8>& block) {
    if (state == nullptr || CFGetTypeID(state) != CFDataGetTypeID()) {
        ADD_FAILURE() << "the saved state is not a data object";
        return false;
    }
    const auto* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(state));
    block.assign(bytes, bytes + CFDataGetLength(static_cast<CFDataRef>(state)));
    return true;
}

CFPropertyListRef auStateHolding(const std::vector<UInt8>& block) {
    return CFDataCreate(kCFAllocatorDefault, block.data(), CFIndex(block.size()));
}

CFPropertyListRef auForeignObject() { return CFSTR("Freq"); }

void auRelease(CFTypeRef object) { CFRelease(object); }

long auRetainCount(CFTypeRef object) { return CFGetRetainCount(object); }

std::string auStringText(CFStringRef string) {
    char text[256] = {};
    return CFStringGetCString(string, text, sizeof text, kCFStringEncodingUTF8) ? text : "";
}

}  // namespace mavrel::test

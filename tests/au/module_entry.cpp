#include "tests/au/module_entry.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace mavrel::test {

hosting::AuComponentEntry auModuleEntry() {
    static const std::unique_ptr<hosting::AuModule> loaded = [] {
        std::string error;
        auto module = hosting::AuModule::load(MAVREL_AU_MODULE, "MavrelEntry", error);
        if (!module) ADD_FAILURE() << error;
        return module;
    }();
    return loaded ? loaded->entry() : nullptr;
}

// The Linux module and this host share the stand-in CoreFoundation.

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

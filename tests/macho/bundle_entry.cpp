// The Audio Unit tests' way into the module, for the macOS bundle's own
// executable (MAVREL_AU_BUNDLE_EXECUTABLE) loaded by the Mach-O loader: the
// same tests as against the Linux module, run on the bundle's machine code.
// Its objects are the loader's CoreFoundation's.

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "hosting/macho/core_foundation.h"
#include "tests/au/module_entry.h"

namespace cf = mavrel::macho::cf;

namespace mavrel::test {

// The bundle this build made, or the one MAVREL_AU_BUNDLE names (a copy
// with a planted fault, for the test that the tests catch it).
const char* bundleExecutable() {
    const char* chosen = std::getenv("MAVREL_AU_BUNDLE");
    return chosen != nullptr ? chosen : MAVREL_AU_BUNDLE_EXECUTABLE;
}

hosting::AuComponentEntry auModuleEntry() {
    static const std::unique_ptr<hosting::AuModule> loaded = [] {
        std::string error;
        auto module = hosting::AuModule::load(bundleExecutable(), identity::kAuEntryName, error);
        if (!module) ADD_FAILURE() << error;
        if (module && module->bundle() == nullptr) ADD_FAILURE() << "not loaded as a macOS bundle";
        return module;
    }();
    return loaded ? loaded->entry() : nullptr;
}

namespace {

// A key for one look-up, released after it (the dictionary compares keys by
// content), so that the tests' count of live objects sees only the unit's.
struct Key {
    explicit Key(const char* text) : ref(cf::StringCreateWithCString(nullptr, text, cf::kStringEncodingUTF8)) {}
    ~Key() { cf::Release(ref); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    cf::TypeRef ref;
};

bool numberIs(cf::TypeRef dictionary, const char* name, std::int64_t expected) {
    const void* number = cf::DictionaryGetValue(dictionary, Key(name).ref);
    std::int64_t value = 0;
    if (number == nullptr || cf::GetTypeID(number) != cf::kNumberTypeID ||
        !cf::NumberGetValue(number, cf::kNumberSInt64Type, &value) || value != expected) {
        ADD_FAILURE() << "saved state's \"" << name << "\" is not " << expected;
        return false;
    }
    return true;
}

}  // namespace

// The dictionary the bundle saves: version 0, the component's codes, the
// block as "data" and the preset name "Untitled", nothing else.
bool auSavedBlock(CFPropertyListRef state, std::vector<UInt8>& block) {
    if (state == nullptr || cf::GetTypeID(state) != cf::kDictionaryTypeID) {
        ADD_FAILURE() << "the saved state is not a dictionary";
        return false;
    }
    bool ok = numberIs(state, "version", 0) && numberIs(state, "type", std::int32_t(identity::kAuType)) &&
              numberIs(state, "subtype", std::int32_t(identity::kAuSubtype)) &&
              numberIs(state, "manufacturer", std::int32_t(identity::kAuManufacturer));
    const void* name = cf::DictionaryGetValue(state, Key("name").ref);
    if (name == nullptr || cf::text(name) != "Untitled") {
        ADD_FAILURE() << "saved state's \"name\" is not \"Untitled\"";
        ok = false;
    }
    if (cf::DictionaryGetCount(state) != 6) {
        ADD_FAILURE() << "saved state has " << cf::DictionaryGetCount(state) << " entries, not 6";
        ok = false;
    }
    const void* data = cf::DictionaryGetValue(state, Key("data").ref);
    if (data == nullptr || cf::GetTypeID(data) != cf::kDataTypeID) {
        ADD_FAILURE() << "saved state's \"data\" is not a data object";
        return false;
    }
    block.assign(cf::DataGetBytePtr(data), cf::DataGetBytePtr(data) + cf::DataGetLength(data));
    return ok;
}

CFPropertyListRef auStateHolding(const std::vector<UInt8>& block) {
    void* dictionary =
        cf::DictionaryCreateMutable(nullptr, 0, &cf::kTypeDictionaryKeyCallBacks, &cf::kTypeDictionaryValueCallBacks);
    cf::TypeRef data = cf::DataCreate(nullptr, block.data(), cf::Index(block.size()));
    cf::DictionarySetValue(dictionary, Key("data").ref, data);
    cf::Release(data);
    return dictionary;
}

CFPropertyListRef auForeignObject() {
    static const Key freq("Freq");  // kept for the process, as a constant string is
    return freq.ref;
}

void auRelease(CFTypeRef object) { cf::Release(object); }

long auRetainCount(CFTypeRef object) { return cf::GetRetainCount(object); }

std::string auStringText(CFStringRef string) { return cf::text(string); }

}  // namespace mavrel::test

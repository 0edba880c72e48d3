#pragma once
// The one way the Audio Unit tests reach the module's code: its entry
// function, found by a loader. module_entry.cpp finds it by loading the Linux
// module (MAVREL_AU_MODULE) with dlopen; a test build of other code of the
// same component (a bundle's executable through another loader) links the
// same tests with another definition of this function.

#include <string>
#include <vector>

#include "hosting/au/au_host.h"

namespace mavrel::test {

// The module's MavrelEntry, loaded once and kept for the process. Reports a
// test failure and answers null when it cannot be found.
hosting::AuComponentEntry auModuleEntry();

// The objects the module exchanges with its host, read and made through the
// CoreFoundation the module's build uses: the saved state (ClassInfo) is a
// data object holding the state block for the Linux module, and a dictionary
// whose "data" entry holds it for the macOS bundle.

// The block inside a saved state the module handed out; false (with a test
// failure naming what is wrong) when the object is not the module's saved
// state with every field in place.
bool auSavedBlock(CFPropertyListRef state, std::vector<UInt8>& block);
// A saved state holding `block`, as the module would hand it out (retain
// count 1: release it with auRelease).
CFPropertyListRef auStateHolding(const std::vector<UInt8>& block);
// An object of a type no saved state has (a constant string).
CFPropertyListRef auForeignObject();
void auRelease(CFTypeRef object);
long auRetainCount(CFTypeRef object);
// A string's text (empty when it is none).
std::string auStringText(CFStringRef string);

}  // namespace mavrel::test

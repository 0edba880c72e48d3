#pragma once
// The one way the Audio Unit tests reach the module's code: its entry
// function, found by a loader. module_entry.cpp finds it by loading the Linux
// module (MAVREL_AU_MODULE) with dlopen; a test build of other code of the
// same component (a bundle's executable through another loader) links the
// same tests with another definition of this function.

#include "hosting/au/au_host.h"

namespace mavrel::test {

// The module's MavrelEntry, loaded once and kept for the process. Reports a
// test failure and answers null when it cannot be found.
hosting::AuComponentEntry auModuleEntry();

}  // namespace mavrel::test

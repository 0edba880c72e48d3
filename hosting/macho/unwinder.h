#pragma once
// The unwinder a loaded image's C++ run-time throws through (its
// _Unwind_* imports), driven by the image's compact unwind information.

#include <string>

namespace mavrel::macho {

// The address an _Unwind_* import binds to, or null.
const void* unwinderImport(const std::string& symbol);

// How many exceptions loaded images have raised (_Unwind_RaiseException
// calls), for tests that show a throw happened.
long raisedExceptions();

}  // namespace mavrel::macho

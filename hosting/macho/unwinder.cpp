#include "unwinder.h"

#include <cstdio>
#include <cstdlib>

namespace mavrel::macho {

namespace {
[[noreturn]] void notYet() {
    std::fputs("unwinding is not available\n", stderr);
    std::abort();
}
}  // namespace

const void* unwinderImport(const std::string& symbol) {
    static const char* const names[] = {"__Unwind_RaiseException", "__Unwind_Resume", "__Unwind_DeleteException",
                                        "__Unwind_GetIP", "__Unwind_SetIP", "__Unwind_SetGR",
                                        "__Unwind_GetRegionStart", "__Unwind_GetLanguageSpecificData"};
    for (const char* name : names) {
        if (symbol == name) return reinterpret_cast<const void*>(&notYet);
    }
    return nullptr;
}

}  // namespace mavrel::macho

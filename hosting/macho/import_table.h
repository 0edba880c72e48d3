#pragma once
// One row per symbol the platform offers a loaded image: its name (with the
// leading underscore) and the address it binds to.

#include <cstddef>
#include <string>

namespace mavrel::macho {

struct ImportRow {
    const char* symbol;
    const void* address;
};

template <typename F>
const void* functionAddress(F* function) noexcept {
    return reinterpret_cast<const void*>(function);
}

template <std::size_t N>
const void* lookUp(const ImportRow (&rows)[N], const std::string& symbol) {
    for (const ImportRow& row : rows) {
        if (symbol == row.symbol) return row.address;
    }
    return nullptr;
}

}  // namespace mavrel::macho

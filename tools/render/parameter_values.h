#pragma once
// The values the renderer gives a module: one for each row of the effect's
// parameter table, kept at the row's ID.

#include <array>
#include <string>

#include "core/parameters.h"

namespace mavrel::render {

// Every parameter's value, at its row's ID (the IDs are 0, 1, 2, ...).
using ParameterValues = std::array<float, kParameterCount>;

inline ParameterValues defaultParameterValues() {
    ParameterValues values{};
    for (const ParameterInfo& row : kParameters) values[row.id] = row.defaultValue;
    return values;
}

// The row --freq sets and the chart sweeps, found by its symbol.
inline const ParameterInfo& freqRow() {
    for (const ParameterInfo& row : kParameters) {
        if (std::string(row.symbol) == "freq") return row;
    }
    return kParameters[0];
}

}  // namespace mavrel::render

#pragma once
// The effect's parameter table and the ways into it. Every format adapter
// announces these rows (the row's `id` is the VST 2 index, the AU parameter
// ID, the VST3 and CLAP parameter ID; the LV2 control ports follow the rows'
// order) and finds a host's row by ID; none names a parameter of its own.
// Host-neutral.

#include <cstddef>
#include <cstdint>

#include "core/parameter_info.h"

#if defined(MAVREL_PARAMETER_TABLE)
// A test build of the whole effect with a parameter set of its own.
#include MAVREL_PARAMETER_TABLE
#else
#include "core/parameter_table.h"
#endif

namespace mavrel {

#define MAVREL_PARAMETER_INFO(id, name, label, symbol, minimum, maximum, defaultValue, stepCount, automatable, unit, \
                              field)                                                                                 \
    {id,                                                                                                             \
     name,                                                                                                           \
     label,                                                                                                          \
     symbol,                                                                                                         \
     minimum,                                                                                                        \
     maximum,                                                                                                        \
     defaultValue,                                                                                                   \
     stepCount,                                                                                                      \
     automatable,                                                                                                    \
     ParameterUnit::unit,                                                                                            \
     &Settings::field},
inline constexpr ParameterInfo kParameters[] = {MAVREL_PARAMETER_ROWS(MAVREL_PARAMETER_INFO)};
#undef MAVREL_PARAMETER_INFO

inline constexpr std::size_t kParameterCount = sizeof kParameters / sizeof kParameters[0];

constexpr bool parameterIdsAreRowIndices() {
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (kParameters[i].id != i) return false;
    }
    return true;
}
// The stores keep each value at its ID, and the chunk keeps them in row order.
static_assert(parameterIdsAreRowIndices(), "parameter IDs are 0, 1, 2, ... in row order");

// The row whose ID is `id`, or null: every ID a host sends is checked here.
constexpr const ParameterInfo* findParameter(std::int64_t id) {
    for (const ParameterInfo& row : kParameters) {
        if (static_cast<std::int64_t>(row.id) == id) return &row;
    }
    return nullptr;
}

// Every parameter at its default.
constexpr Settings defaultSettings() {
    Settings settings{};
    for (const ParameterInfo& row : kParameters) settings.*row.setting = row.defaultValue;
    return settings;
}

// Settings filled row by row from `valueOf(row)`: how each adapter turns its
// host's values (a store, ports, the AU's parameter list) into the engine's.
template <typename ValueOf>
Settings collectSettings(ValueOf valueOf) {
    Settings settings{};
    for (const ParameterInfo& row : kParameters) settings.*row.setting = valueOf(row);
    return settings;
}

}  // namespace mavrel

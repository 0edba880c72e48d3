#pragma once
// The effect's parameters, one row each: the one description every format
// adapter announces (VST 2 index, AU parameter ID, LV2 control port, VST3 and
// CLAP parameter ID are all the row's `id`). Host-neutral.

#include <cstddef>
#include <cstdint>

namespace mavrel {

struct ParameterInfo {
    std::uint32_t id;
    const char* name;    // shown to the user: "Freq"
    const char* label;   // unit label; empty for a unitless value
    const char* symbol;  // machine name (LV2 port symbol): a C identifier, stable for ever
    float minimum;
    float maximum;
    float defaultValue;
    // Continuous (no steps), automatable, with a generic (unitless) unit in
    // the formats that ask; the host stores the value as it is set, unbounded.
};

inline constexpr ParameterInfo kParameters[] = {
    {0, "Freq", "", "freq", 0.0f, 1.0f, 0.5f},
};
inline constexpr std::size_t kParameterCount = sizeof kParameters / sizeof kParameters[0];

inline constexpr std::uint32_t kFreqId = 0;
inline constexpr const ParameterInfo& kFreqParameter = kParameters[kFreqId];

// The row whose ID is `id`, or null: every ID a host sends is checked here.
constexpr const ParameterInfo* findParameter(std::int64_t id) {
    for (const ParameterInfo& row : kParameters) {
        if (static_cast<std::int64_t>(row.id) == id) return &row;
    }
    return nullptr;
}

}  // namespace mavrel

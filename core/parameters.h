#pragma once
// The effect's parameters, one row each: the one description every format
// adapter announces (VST 2 index, AU parameter ID, LV2 control port, VST3 and
// CLAP parameter ID are all the row's `id`). Host-neutral.

#include <cstddef>
#include <cstdint>

namespace mavrel {

// What a value measures, for the formats that announce it.
enum class ParameterUnit {
    generic,  // a plain number: AU kAudioUnitParameterUnit_Generic, no unit in VST3, CLAP, LV2
};

struct ParameterInfo {
    std::uint32_t id;
    const char* name;    // shown to the user: "Freq"
    const char* label;   // unit label; empty for a unitless value
    const char* symbol;  // machine name (LV2 port symbol): a C identifier, stable for ever
    float minimum;
    float maximum;
    float defaultValue;
    std::int32_t stepCount;  // 0: continuous (VST3 stepCount; CLAP and LV2: not stepped)
    bool automatable;        // VST3 kCanAutomate, CLAP CLAP_PARAM_IS_AUTOMATABLE
    ParameterUnit unit;
    // Every format stores the value as the host sets it, unbounded; only a
    // restored chunk is bounded (state_codec.h).
};

inline constexpr ParameterInfo kParameters[] = {
    {0, "Freq", "", "freq", 0.0f, 1.0f, 0.5f, 0, true, ParameterUnit::generic},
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

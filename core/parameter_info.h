#pragma once
// What one parameter row says, for every format adapter. Host-neutral.

#include <cstdint>

#include "engine/settings.h"

namespace mavrel {

// What a value measures, for the formats that announce it.
enum class ParameterUnit {
    generic,  // a plain number: AU kAudioUnitParameterUnit_Generic, no unit in VST3, CLAP, LV2
};

struct ParameterInfo {
    std::uint32_t id;    // VST 2 index, AU parameter ID, VST3 and CLAP parameter ID
    const char* name;    // shown to the user: "Freq"
    const char* label;   // unit label; empty for a unitless value
    const char* symbol;  // machine name (LV2 port symbol): a C identifier, stable for ever
    float minimum;
    float maximum;
    float defaultValue;
    std::int32_t stepCount;  // 0: continuous (VST3 stepCount; CLAP and LV2: not stepped)
    bool automatable;        // VST3 kCanAutomate, CLAP CLAP_PARAM_IS_AUTOMATABLE
    ParameterUnit unit;
    float Settings::*setting;  // the engine's field this row sets
    // Every format stores the value as the host sets it, unbounded; only a
    // restored chunk is bounded (state_codec.h).
};

}  // namespace mavrel

#pragma once
// What the effect is set to for a block: one field per parameter, the value
// as the host set it. The core's parameter table says which row fills which
// field; the kernel reads the fields by name. Plain data, copied per block.

#if defined(MAVREL_SETTINGS_HEADER)
// A test build of the whole effect with a parameter set of its own.
#include MAVREL_SETTINGS_HEADER
#else

namespace mavrel {

struct Settings {
    float freq;  // "Freq"
};

}  // namespace mavrel

#endif

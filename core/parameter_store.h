#pragma once
// The current value of every parameter, for adapters whose host does not keep
// it (VST 2, VST3, CLAP). Each value is one 32-bit word, written whole by host
// threads and read whole by the audio thread, so a block never sees a torn value.

#include <atomic>
#include <cstdint>

#include "core/parameters.h"

namespace mavrel {

class ParameterStore {
public:
    // Every parameter at its default.
    ParameterStore();

    // [any thread] An unknown ID changes nothing and answers false; the value
    // is stored as it stands (no bounding: only a restored state is bounded).
    bool set(std::int64_t id, float value);
    // [any thread] The value, or 0.0 for an unknown ID.
    float get(std::int64_t id) const;

    // [any thread, audio included] Every value, as the engine takes them.
    Settings settings() const;
    // [any thread] Every value from `settings` (a restored state).
    void assign(const Settings& settings);

private:
    std::atomic<float> values_[kParameterCount];
};

}  // namespace mavrel

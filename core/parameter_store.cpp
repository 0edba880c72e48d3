/*
 * Holds one relaxed atomic per parameter, indexed by ID, which the table asserts equals the row
 * index. Values are independent: with several rows, settings() during assign() may mix old and new
 * ones.
 */
#include "core/parameter_store.h"

namespace mavrel {

ParameterStore::ParameterStore() {
    for (const ParameterInfo& row : kParameters) {
        values_[row.id].store(row.defaultValue, std::memory_order_relaxed);
    }
}

bool ParameterStore::set(std::int64_t id, float value) {
    // The lookup is also the bounds check: -1 or kParameterCount matches no row and never reaches
    // the array.
    if (findParameter(id) == nullptr) return false;
    values_[id].store(value, std::memory_order_relaxed);
    return true;
}

float ParameterStore::get(std::int64_t id) const {
    if (findParameter(id) == nullptr) return 0.0f;
    return values_[id].load(std::memory_order_relaxed);
}

Settings ParameterStore::settings() const {
    return collectSettings(
        [this](const ParameterInfo& row) { return values_[row.id].load(std::memory_order_relaxed); });
}

void ParameterStore::assign(const Settings& settings) {
    for (const ParameterInfo& row : kParameters) {
        values_[row.id].store(settings.*row.setting, std::memory_order_relaxed);
    }
}

}  // namespace mavrel

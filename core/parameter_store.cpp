#include "core/parameter_store.h"

namespace mavrel {
namespace {

constexpr bool idsAreRowIndices() {
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (kParameters[i].id != i) return false;
    }
    return true;
}
static_assert(idsAreRowIndices(), "the store keeps each value at its ID");

}  // namespace

ParameterStore::ParameterStore() {
    for (const ParameterInfo& row : kParameters) {
        values_[row.id].store(row.defaultValue, std::memory_order_relaxed);
    }
}

bool ParameterStore::set(std::int64_t id, float value) {
    if (findParameter(id) == nullptr) return false;
    values_[id].store(value, std::memory_order_relaxed);
    return true;
}

float ParameterStore::get(std::int64_t id) const {
    if (findParameter(id) == nullptr) return 0.0f;
    return values_[id].load(std::memory_order_relaxed);
}

}  // namespace mavrel

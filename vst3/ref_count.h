#pragma once
// Reference count of one object shared with a host: atomic, because hosts
// may add and drop references from several threads.

#include <atomic>

#include "pluginterfaces/base/ftypes.h"

namespace mavrel::vst3 {

class RefCount {
public:
    Steinberg::uint32 add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count left; 0 means the caller deletes the object.
    Steinberg::uint32 drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<Steinberg::uint32> count_{1};
};

}  // namespace mavrel::vst3

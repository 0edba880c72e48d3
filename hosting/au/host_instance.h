#pragma once
// The Component Manager's record for one open instance (internal to this
// library); the handle a component sees points at `base`.

#include <atomic>

#include "au_host.h"

namespace mavrel::hosting {

struct HostInstanceRecord {
    ComponentInstanceRecord base;
    AuComponentEntry entry;
    std::atomic<void*> storage;
};

inline HostInstanceRecord* recordOf(ComponentInstance instance) {
    return reinterpret_cast<HostInstanceRecord*>(instance);
}

}  // namespace mavrel::hosting

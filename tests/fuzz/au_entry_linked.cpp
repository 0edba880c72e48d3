// The au_entry target's way into the component: its entry linked in (not
// loaded as a module), so that coverage and the sanitizers see it whole.

#include "au/Mavrel.h"
#include "tests/au/module_entry.h"

namespace mavrel::test {

namespace {
OSStatus entry(ComponentParameters* params, void* storage) {
    return MavrelEntry(params, static_cast<mavrel::au::Mavrel*>(storage));
}
}  // namespace

hosting::AuComponentEntry auModuleEntry() { return &entry; }

}  // namespace mavrel::test

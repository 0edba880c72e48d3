/*
 * Loads the module on the first call and answers with its entry; a failed load is not retried, so
 * later calls just answer null.
 */
#include "tests/au/module_entry.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace mavrel::test {

hosting::AuComponentEntry auModuleEntry() {
    static const std::unique_ptr<hosting::AuModule> loaded = [] {
        std::string error;
        auto module = hosting::AuModule::load(MAVREL_AU_MODULE, "MavrelEntry", error);
        if (!module) ADD_FAILURE() << error;
        return module;
    }();
    return loaded ? loaded->entry() : nullptr;
}

}  // namespace mavrel::test

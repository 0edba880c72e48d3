// The module's one export, the data symbol clap_entry, and the plug-in
// factory it hands out.

#include <atomic>
#include <cstring>
#include <new>

#include "clap/descriptor.h"
#include "clap/plugin.h"
#include "sdk/clap/abi.h"

namespace {

using mavrel::clap::Mavrel;

// init and deinit come in matched pairs, possibly nested: the factory is
// there while at least one init is unmatched.
std::atomic<int> initCount{0};

// [thread-safe]
std::uint32_t CLAP_CALL pluginCount(const clap_abi::PluginFactory* factory);
// [thread-safe]
const clap_abi::PluginDescriptor* CLAP_CALL pluginDescriptor(const clap_abi::PluginFactory* factory,
                                                             std::uint32_t index);
// [thread-safe]
const clap_abi::Plugin* CLAP_CALL createPlugin(const clap_abi::PluginFactory* factory,
                                               const clap_abi::Host* host, const char* pluginId);

// The three functions are declared ahead of this table because each compares the factory pointer
// it receives with the table's own address.
constexpr clap_abi::PluginFactory kFactory = {pluginCount, pluginDescriptor, createPlugin};

// [thread-safe]
std::uint32_t CLAP_CALL pluginCount(const clap_abi::PluginFactory* factory) {
    return factory == &kFactory ? 1 : 0;
}

// [thread-safe]
const clap_abi::PluginDescriptor* CLAP_CALL pluginDescriptor(const clap_abi::PluginFactory* factory,
                                                             std::uint32_t index) {
    return factory == &kFactory && index == 0 ? &mavrel::clap::descriptor() : nullptr;
}

// [thread-safe]
const clap_abi::Plugin* CLAP_CALL createPlugin(const clap_abi::PluginFactory* factory,
                                               const clap_abi::Host* host, const char* pluginId) {
    // A host may still hold the factory pointer after the last deinit, so the count is checked
    // here again and not just in entryGetFactory.
    if (factory != &kFactory || initCount.load() <= 0) return nullptr;
    if (host == nullptr || !clap_abi::isCompatible(host->clapVersion)) return nullptr;
    if (pluginId == nullptr || std::strcmp(pluginId, mavrel::clap::descriptor().id) != 0) {
        return nullptr;
    }
    // A failed allocation becomes a null return, as an exception must not cross the C interface to
    // the host.
    Mavrel* plugin = new (std::nothrow) Mavrel();
    return plugin != nullptr ? plugin->record() : nullptr;
}

// [thread-safe]
bool CLAP_CALL entryInit(const char*) {
    initCount.fetch_add(1);
    return true;
}

// [thread-safe]
void CLAP_CALL entryDeinit() {
    int count = initCount.load();
    // Decrements only while the count is positive; a failed exchange reloads count and tests it
    // again. An unmatched deinit therefore leaves 0. With a plain subtraction it would leave -1,
    // the next init would only reach 0, and the factory would stay unavailable.
    while (count > 0 && !initCount.compare_exchange_weak(count, count - 1)) {
    }
}

// [thread-safe]
const void* CLAP_CALL entryGetFactory(const char* factoryId) {
    // The null test must come before strcmp, which cannot take a null pointer.
    if (factoryId == nullptr || initCount.load() <= 0) return nullptr;
    return std::strcmp(factoryId, clap_abi::kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

#ifdef _WIN32
#define MAVREL_CLAP_EXPORT  // exports.def names it
#else
#define MAVREL_CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// A const object at namespace scope has internal linkage in C++, even inside an extern "C" block.
// This extern declaration gives the definition below external linkage, without which the host
// could not find the symbol.
MAVREL_CLAP_EXPORT extern const clap_abi::PluginEntry clap_entry;
const clap_abi::PluginEntry clap_entry = {clap_abi::kVersion, entryInit, entryDeinit,
                                          entryGetFactory};
}

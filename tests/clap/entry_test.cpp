// The module's entry and factory, as a scanning host meets them.

#include <cstring>
#include <set>
#include <string>

#include "core/identity.h"
#include "support.h"

namespace clap_conformance {
namespace {

using mavrel::hosting::SharedLibrary;

// Loads the module a second time, beside the one module() holds, so that a test can call init and
// deinit on the bare entry itself. The caller's `library` owns the handle and must outlive the
// returned pointer. Null means that the load failed or that the symbol was not found.
const clap_abi::PluginEntry* rawEntry(std::unique_ptr<SharedLibrary>& library) {
    std::string error;
    library = SharedLibrary::load(modulePath(), error);
    if (!library) return nullptr;
    return static_cast<const clap_abi::PluginEntry*>(library->symbol("clap_entry"));
}

TEST(Entry, IsACountedClap1Entry) {
    std::unique_ptr<SharedLibrary> library;
    const clap_abi::PluginEntry* entry = rawEntry(library);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->clapVersion.major, 1u);
    EXPECT_GE(entry->clapVersion.minor, 2u);

    // The run's module holds one init; two more nest inside it.
    module();
    EXPECT_TRUE(entry->init(modulePath().c_str()));
    EXPECT_TRUE(entry->init(nullptr));
    const void* factory = entry->getFactory(clap_abi::kPluginFactoryId);
    EXPECT_NE(factory, nullptr);
    // The addresses match because both handles reach one loaded image, so the init count is shared
    // as well.
    EXPECT_EQ(factory, &module().factory());
    EXPECT_EQ(entry->getFactory("clap.preset-discovery-factory/2"), nullptr);
    EXPECT_EQ(entry->getFactory(nullptr), nullptr);
    // With module()'s own init the count stood at three; these two calls bring it back to one, not
    // to zero.
    entry->deinit();
    entry->deinit();
    // The run's own init still stands.
    EXPECT_EQ(entry->getFactory(clap_abi::kPluginFactoryId), factory);
    EXPECT_NE(makeInstance(), nullptr);
}

TEST(Entry, UnmatchedDeinitIsHarmless) {
    std::unique_ptr<SharedLibrary> library;
    const clap_abi::PluginEntry* entry = rawEntry(library);
    ASSERT_NE(entry, nullptr);
    module();
    // The count goes from one to zero here, which takes the factory away. The checks up to the new
    // init are EXPECT, which carry on after a failure, so the shared module gets its init back
    // either way.
    entry->deinit();  // matches the run's init
    EXPECT_EQ(entry->getFactory(clap_abi::kPluginFactoryId), nullptr);
    entry->deinit();  // one too many: ignored
    entry->deinit();
    // One init has to be enough. Had the two surplus calls driven the count to -2, this would only
    // raise it to -1 and the factory would stay away.
    EXPECT_TRUE(entry->init(modulePath().c_str()));  // the run's init again
    EXPECT_NE(entry->getFactory(clap_abi::kPluginFactoryId), nullptr);
}

TEST(Factory, DescribesOnePluginFromTheIdentity) {
    EXPECT_EQ(module().pluginCount(), 1u);
    EXPECT_EQ(module().descriptor(1), nullptr);
    const clap_abi::PluginDescriptor* d = module().descriptor(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clapVersion.major, 1u);
    EXPECT_STREQ(d->id, "com.quorlix.mavrel");
    EXPECT_STREQ(d->name, "Mavrel");
    EXPECT_STREQ(d->vendor, "quorlix");
    EXPECT_STREQ(d->version, mavrel::identity::kVersionString);
    ASSERT_NE(d->url, nullptr);
    ASSERT_NE(d->description, nullptr);
    std::set<std::string> features;
    ASSERT_NE(d->features, nullptr);
    // The feature list ends at a null pointer. Collecting it in a set makes the order irrelevant.
    for (const char* const* f = d->features; *f != nullptr; ++f) features.insert(*f);
    EXPECT_EQ(features, (std::set<std::string>{"audio-effect", "filter", "stereo"}));
}

TEST(Factory, RefusesUnknownIdsAndIncompatibleHosts) {
    const clap_abi::PluginFactory& factory = module().factory();
    const clap_abi::Host host = mavrel::hosting::makeClapHost();
    const clap_abi::Host oldHost = mavrel::hosting::makeClapHost({0, 9, 0});
    EXPECT_EQ(factory.createPlugin(&factory, &host, "com.quorlix.other"), nullptr);
    EXPECT_EQ(factory.createPlugin(&factory, &host, nullptr), nullptr);
    EXPECT_EQ(factory.createPlugin(&factory, nullptr, mavrel::identity::kClapId), nullptr);
    EXPECT_EQ(factory.createPlugin(&factory, &oldHost, mavrel::identity::kClapId), nullptr);
    EXPECT_EQ(factory.createPlugin(nullptr, &host, mavrel::identity::kClapId), nullptr);
    EXPECT_EQ(factory.getPluginCount(nullptr), 0u);

    // The control case: the arguments refused above one at a time are accepted together, so each
    // refusal comes from the one that was changed. The bare record has no owner, hence the
    // explicit destroy.
    const clap_abi::Plugin* plugin = factory.createPlugin(&factory, &host, mavrel::identity::kClapId);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->desc, module().descriptor(0));
    plugin->destroy(plugin);
}

}  // namespace
}  // namespace clap_conformance

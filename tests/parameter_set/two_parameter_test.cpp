// Every format built with a second parameter in the table ("Mix", 0 to 1,
// default 1) exposes both rows, and the chunk carries both: adding a
// parameter needs the table, the engine's Settings and nothing in the
// adapters. The modules come from a build of the whole tree with the
// parameter set in two_parameters/ (see CMakeLists.txt).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hosting/au/au_host.h"
#include "hosting/clap/clap_module.h"
#include "hosting/lv2/lv2_bundle.h"
#include "hosting/vst/vst_module.h"
#include "hosting/vst3/host_objects.h"
#include "hosting/vst3/vst3_module.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/support/bits.h"

namespace {

using mavrel::test::bitsOf;

// What each format must announce for the two rows.
struct Row {
    // The id is also the row's position: the tests pass it as a VST 2 index, a CLAP and VST 3
    // index and id, an AU list slot and an offset into the LV2 ports. A new row must therefore
    // take the next number, here 2.
    unsigned id;
    const char* name;
    const char* symbol;
    // Both defaults are exact in binary, so they still compare equal once widened to the double
    // that CLAP and VST 3 answer with.
    float defaultValue;
};
constexpr Row kRows[] = {{0, "Freq", "freq", 0.5f}, {1, "Mix", "mix", 1.0f}};

// Builds the expected state bytes: 4 per value, in the order given, with the machine's byte order
// and no header. {0.5f, 1.0f} gives 8 bytes, 00 00 00 3F 00 00 80 3F on a little-endian machine.
std::vector<unsigned char> floats(std::initializer_list<float> values) {
    std::vector<unsigned char> bytes(values.size() * 4);
    std::size_t at = 0;
    for (float v : values) std::memcpy(bytes.data() + 4 * at++, &v, 4);
    return bytes;
}

// The two-parameter module of a format, loaded and made as a host does;
// null members, with a failure reported, when a step fails.
struct Vst3Plugin {
    // Declared before the effect so that it is destroyed after it: members go in reverse order,
    // and the effect's code lives in the loaded module.
    std::unique_ptr<mavrel::hosting::Vst3Module> module;
    std::unique_ptr<mavrel::hosting::Vst3Effect> effect;
};
Vst3Plugin openVst3() {
    std::string error;
    Vst3Plugin plugin;
    plugin.module = mavrel::hosting::Vst3Module::load(MAVREL_TWO_VST3, error);
    if (plugin.module) plugin.effect = mavrel::hosting::Vst3Effect::create(plugin.module->factory(), error);
    // One check covers both steps, since the effect stays null when the module did not load.
    // ADD_FAILURE is used because the ASSERT macros need a function returning void; the tests stop
    // at their own ASSERT_TRUE.
    if (!plugin.effect) ADD_FAILURE() << error;
    return plugin;
}

struct ClapPlugin {
    // As in Vst3Plugin, the order matters: the instance must go before the module that holds its
    // code.
    std::unique_ptr<mavrel::hosting::ClapModule> module;
    std::unique_ptr<mavrel::hosting::ClapInstance> instance;
};
ClapPlugin openClap() {
    std::string error;
    ClapPlugin plugin;
    plugin.module = mavrel::hosting::ClapModule::load(MAVREL_TWO_CLAP, error);
    if (plugin.module) plugin.instance = plugin.module->create(plugin.module->descriptor(0)->id);
    if (!plugin.instance) ADD_FAILURE() << error;
    return plugin;
}

TEST(TwoParameters, Vst2) {
    std::string error;
    auto module = mavrel::hosting::VstModule::load(MAVREL_TWO_VST, error);
    ASSERT_TRUE(module) << error;
    auto plugin = mavrel::hosting::VstInstance::create(module->entry());
    ASSERT_TRUE(plugin);
    ASSERT_EQ(plugin->effect()->numParams, 2);
    for (const Row& row : kRows) {
        char name[64] = {};
        plugin->dispatch(effGetParamName, row.id, 0, name);
        EXPECT_STREQ(name, row.name);
        EXPECT_EQ(bitsOf(plugin->getParameter(row.id)), bitsOf(row.defaultValue));
    }
    // Values that differ from each other and from both defaults, so a swapped or ignored parameter
    // shows in the chunk.
    plugin->setParameter(0, 0.25f);
    plugin->setParameter(1, 0.75f);
    void* chunk = nullptr;
    const VstIntPtr size = plugin->dispatch(effGetChunk, 0, 0, &chunk);
    // Two floats of 4 bytes. This must hold before the next statement, which reads 8 bytes through
    // the plug-in's pointer.
    ASSERT_EQ(size, 8);
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(chunk), static_cast<unsigned char*>(chunk) + 8),
              floats({0.25f, 0.75f}));
    // A chunk saved with "Freq" alone restores "Freq" and leaves "Mix" at its default.
    std::vector<unsigned char> older = floats({0.125f});
    // "Mix" stands at 0.75 when these 4 bytes go in, so reading 1.0 afterwards shows that a
    // missing value is set to its default and not left as it was.
    plugin->dispatch(effSetChunk, 0, static_cast<VstIntPtr>(older.size()), older.data());
    EXPECT_EQ(bitsOf(plugin->getParameter(0)), bitsOf(0.125f));
    EXPECT_EQ(bitsOf(plugin->getParameter(1)), bitsOf(1.0f));
    plugin->close();
}

TEST(TwoParameters, Clap) {
    const ClapPlugin clap = openClap();
    ASSERT_TRUE(clap.instance);
    mavrel::hosting::ClapInstance* instance = clap.instance.get();
    const auto* params = instance->extension<clap_abi::PluginParams>(clap_abi::kExtParams);
    ASSERT_NE(params, nullptr);
    const clap_abi::Plugin* plugin = instance->plugin();
    ASSERT_EQ(params->count(plugin), 2u);
    for (const Row& row : kRows) {
        clap_abi::ParamInfo info{};
        // getInfo takes an index and getValue below takes an id; row.id serves for both because
        // the two agree in this table.
        ASSERT_TRUE(params->getInfo(plugin, row.id, &info));
        EXPECT_EQ(info.id, row.id);
        EXPECT_STREQ(info.name, row.name);
        EXPECT_EQ(info.defaultValue, row.defaultValue);
        EXPECT_EQ(info.flags & clap_abi::kParamIsAutomatable, clap_abi::kParamIsAutomatable);
        // Outside the 0 to 1 range, so a call that returns true without writing the value is
        // caught.
        double value = -1.0;
        ASSERT_TRUE(params->getValue(plugin, row.id, &value));
        EXPECT_EQ(value, row.defaultValue);
    }
    const auto* state = instance->extension<clap_abi::PluginState>(clap_abi::kExtState);
    ASSERT_NE(state, nullptr);
    std::vector<unsigned char> saved;
    // The stream's sink: ctx carries the vector, since a lambda used as a plain function pointer
    // can capture nothing. It takes every byte offered and answers the full size, so the plug-in
    // sees no short write.
    clap_abi::OutputStream out{&saved, [](const clap_abi::OutputStream* s, const void* data, std::uint64_t size) {
                                   auto* bytes = static_cast<std::vector<unsigned char>*>(s->ctx);
                                   const auto* from = static_cast<const unsigned char*>(data);
                                   bytes->insert(bytes->end(), from, from + size);
                                   return static_cast<std::int64_t>(size);
                               }};
    ASSERT_TRUE(state->save(plugin, &out));
    EXPECT_EQ(saved, floats({0.5f, 1.0f}));
}

TEST(TwoParameters, Vst3) {
    const Vst3Plugin vst3 = openVst3();
    ASSERT_TRUE(vst3.effect);
    mavrel::hosting::Vst3Effect* effect = vst3.effect.get();
    Steinberg::Vst::IEditController* controller = effect->controller();
    ASSERT_EQ(controller->getParameterCount(), 2);
    for (const Row& row : kRows) {
        Steinberg::Vst::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(static_cast<Steinberg::int32>(row.id), info), Steinberg::kResultOk);
        EXPECT_EQ(info.id, row.id);
        std::string title;
        // Titles are UTF-16; cutting each unit to a char is enough for the ASCII names in kRows.
        for (const Steinberg::Vst::TChar* c = info.title; *c != 0; ++c) title += static_cast<char>(*c);
        EXPECT_EQ(title, row.name);
        EXPECT_EQ(info.defaultNormalizedValue, row.defaultValue);
        // Stricter than the CLAP check, which masks one bit: a further flag here fails the test.
        EXPECT_EQ(info.flags, Steinberg::Vst::ParameterInfo::kCanAutomate);
        EXPECT_EQ(controller->getParamNormalized(row.id), row.defaultValue);
    }
    mavrel::hosting::MemoryStream stream;
    // No parameter has been set, so the component's state must be the two defaults in table order.
    ASSERT_EQ(effect->component()->getState(&stream), Steinberg::kResultOk);
    EXPECT_EQ(stream.bytes(), floats({0.5f, 1.0f}));
}

TEST(TwoParameters, Lv2) {
    std::string error;
    auto bundle = mavrel::hosting::Lv2Bundle::load(MAVREL_TWO_LV2, error);
    ASSERT_TRUE(bundle) << error;
    const std::vector<mavrel::hosting::Lv2Port> ports = bundle->ports();
    // Four ports precede the controls and each row adds one: "Freq" is port 4 and "Mix" port 5.
    // The count must hold before ports is indexed below.
    ASSERT_EQ(ports.size(), 6u);
    for (const Row& row : kRows) {
        const mavrel::hosting::Lv2Port& port = ports[4 + row.id];
        EXPECT_EQ(port.index, 4 + row.id);
        EXPECT_EQ(port.kind, mavrel::hosting::Lv2Port::Kind::Control);
        EXPECT_TRUE(port.input);
        EXPECT_EQ(port.symbol, row.symbol);
        ASSERT_TRUE(port.hasDefault);
        EXPECT_EQ(port.defaultValue, row.defaultValue);
    }
}

TEST(TwoParameters, AudioUnit) {
    std::string error;
    auto module = mavrel::hosting::AuModule::load(MAVREL_TWO_AU, "MavrelEntry", error);
    ASSERT_TRUE(module) << error;
    OSStatus status = noErr;
    auto unit = mavrel::hosting::AuInstance::open(module->entry(), status);
    ASSERT_TRUE(unit) << status;
    // Room for one id more than expected, so an extra parameter would show in the size. The call
    // takes size as the capacity, 12 bytes, and leaves in it what was written, 8.
    AudioUnitParameterID list[3] = {99, 99, 99};
    UInt32 size = sizeof list;
    ASSERT_EQ(unit->getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, list, &size), noErr);
    ASSERT_EQ(size, 2 * sizeof(AudioUnitParameterID));
    for (const Row& row : kRows) {
        EXPECT_EQ(list[row.id], row.id);
        AudioUnitParameterInfo info{};
        // Set anew on each pass, because getProperty also writes to it.
        size = sizeof info;
        // For this property the element argument carries the parameter id.
        ASSERT_EQ(unit->getProperty(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, row.id, &info, &size),
                  noErr);
        EXPECT_STREQ(info.name, row.name);
        EXPECT_EQ(info.defaultValue, row.defaultValue);
        AudioUnitParameterValue value = -1.0f;
        ASSERT_EQ(unit->getParameter(row.id, kAudioUnitScope_Global, 0, &value), noErr);
        EXPECT_EQ(value, row.defaultValue);
    }
}

// Points for both parameters in one block: each queue is taken in its own
// order and the last point of each stays, in the processor's state too.
TEST(TwoParameters, Vst3TakesEveryParametersQueue) {
    const Vst3Plugin vst3 = openVst3();
    ASSERT_TRUE(vst3.effect);
    mavrel::hosting::Vst3Effect* effect = vst3.effect.get();
    std::string error;
    ASSERT_TRUE(effect->start(48000.0, 64, Steinberg::Vst::kSample32, error)) << error;
    std::vector<float> l(64, 0.25f), r(64, -0.25f);
    float* in[2] = {l.data(), r.data()};
    // The outputs are the input buffers, so the block is processed in place.
    float* out[2] = {l.data(), r.data()};
    mavrel::hosting::ParameterChanges changes;
    // The arguments are id, sample offset and value. "Mix" gets 0.3 at 5 and 0.6 at 20, with
    // "Freq" added between them; offsets rise within each queue and stay below the 64 frames of
    // the block.
    changes.add(1, 5, 0.3);
    changes.add(0, 10, 0.2);
    changes.add(1, 20, 0.6);
    ASSERT_EQ(effect->process(in, out, 64, &changes), Steinberg::kResultOk);
    mavrel::hosting::MemoryStream stream;
    ASSERT_EQ(effect->component()->getState(&stream), Steinberg::kResultOk);
    EXPECT_EQ(stream.bytes(), floats({0.2f, 0.6f}));
}

TEST(TwoParameters, ClapTakesEveryParametersEvents) {
    const ClapPlugin clap = openClap();
    ASSERT_TRUE(clap.instance);
    mavrel::hosting::ClapInstance* instance = clap.instance.get();
    // CLAP requires activation, here for blocks of 1 to 64 frames, and then startProcessing before
    // the first process call.
    ASSERT_TRUE(instance->activate(48000.0, 1, 64));
    ASSERT_TRUE(instance->startProcessing());
    std::vector<float> l(64, 0.25f), r(64, -0.25f);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {l.data(), r.data()};
    mavrel::hosting::ClapEventList events;
    // Here the sample offset comes first and the id second, unlike ParameterChanges::add. CLAP
    // wants events sorted by time, so "Mix" at 3 goes in before "Freq" at 7.
    events.addParamValue(3, 1, 0.4);
    events.addParamValue(7, 0, 0.9);
    ASSERT_EQ(instance->process(in, out, 64, &events), clap_abi::kProcessContinue);
    const auto* params = instance->extension<clap_abi::PluginParams>(clap_abi::kExtParams);
    double value = -1.0;
    ASSERT_TRUE(params->getValue(instance->plugin(), 0, &value));
    // The event carries the double 0.9 but the engine's Settings hold floats, so the answer is
    // 0.9f widened, about 0.89999998; a comparison with 0.9 would fail.
    EXPECT_EQ(value, 0.9f);
    ASSERT_TRUE(params->getValue(instance->plugin(), 1, &value));
    EXPECT_EQ(value, 0.4f);
}

}  // namespace

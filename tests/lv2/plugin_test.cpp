// The built bundle as an LV2 host sees it, loaded through lilv: its
// description against the core's parameter table and the identity, and its
// processing against a StereoProcessor seeded by the same rand draws.

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/identity.h"
#include "core/parameters.h"
#include "engine/stereo_processor.h"
#include "hosting/lv2/lv2_bundle.h"
#include "tests/support/bits.h"
#include "tests/support/sample_rate_cases.h"
#include "tests/support/signals.h"

namespace {

using mavrel::test::bitsOf;

constexpr std::uint32_t kInL = 0, kInR = 1, kOutL = 2, kOutR = 3, kFreq = 4;

using Node = mavrel::hosting::Lv2Node;
using Instance = mavrel::hosting::Lv2Instance;

// The built bundle through the loader the renderer uses; its one plug-in
// must be Mavrel's.
class Lv2World {
public:
    Lv2World() : bundle_(mavrel::hosting::Lv2Bundle::load(MAVREL_LV2_BUNDLE, error_)) {
        if (bundle_ &&
            std::string(lilv_node_as_uri(lilv_plugin_get_uri(bundle_->plugin()))) == mavrel::identity::kLv2Uri) {
            plugin_ = bundle_->plugin();
        }
    }

    const LilvPlugin* plugin() const { return plugin_; }
    LilvWorld* world() const { return bundle_->world(); }
    Node uri(const char* text) const { return bundle_->uri(text); }

private:
    std::string error_;
    std::unique_ptr<mavrel::hosting::Lv2Bundle> bundle_;
    const LilvPlugin* plugin_ = nullptr;
};

const Lv2World& lv2() {
    static const Lv2World world;
    return world;
}

// The one value of a property of the plug-in, as text; empty when absent.
std::string pluginValue(const char* property) {
    Node predicate(lv2().uri(property));
    LilvNodes* values = lilv_plugin_get_value(lv2().plugin(), predicate.get());
    std::string text;
    if (values != nullptr && lilv_nodes_size(values) == 1) text = lilv_node_as_string(lilv_nodes_get_first(values));
    lilv_nodes_free(values);
    return text;
}

TEST(Lv2Description, IsTheIdentitysStereoEffectWithItsVersionAndMaker) {
    ASSERT_NE(lv2().plugin(), nullptr) << "no " << mavrel::identity::kLv2Uri << " in " << MAVREL_LV2_BUNDLE;
    const LilvPlugin* plugin = lv2().plugin();
    EXPECT_TRUE(lilv_plugin_verify(plugin));
    Node name(lilv_plugin_get_name(plugin));
    EXPECT_STREQ(lilv_node_as_string(name.get()), mavrel::identity::kEffectName);
    Node author(lilv_plugin_get_author_name(plugin));
    ASSERT_NE(author, nullptr);
    EXPECT_STREQ(lilv_node_as_string(author.get()), mavrel::identity::kVendor);
    EXPECT_EQ(pluginValue(LILV_NS_LV2 "minorVersion"), std::to_string(mavrel::identity::kVersionMinor));
    EXPECT_EQ(pluginValue(LILV_NS_LV2 "microVersion"), std::to_string(mavrel::identity::kVersionPatch));

    Node hardRt(lv2().uri(LILV_NS_LV2 "hardRTCapable"));
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    EXPECT_TRUE(lilv_nodes_contains(optional, hardRt.get()));
    lilv_nodes_free(optional);
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);

    Node audio(lv2().uri(LILV_URI_AUDIO_PORT)), control(lv2().uri(LILV_URI_CONTROL_PORT));
    Node input(lv2().uri(LILV_URI_INPUT_PORT)), output(lv2().uri(LILV_URI_OUTPUT_PORT));
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), 5u);
    const struct {
        std::uint32_t index;
        const LilvNode* kind;
        const LilvNode* direction;
        const char* symbol;
    } ports[] = {
        {kInL, audio.get(), input.get(), "in_l"},    {kInR, audio.get(), input.get(), "in_r"},
        {kOutL, audio.get(), output.get(), "out_l"}, {kOutR, audio.get(), output.get(), "out_r"},
        {kFreq, control.get(), input.get(), "freq"},
    };
    for (const auto& expected : ports) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, expected.index);
        ASSERT_NE(port, nullptr) << expected.index;
        EXPECT_TRUE(lilv_port_is_a(plugin, port, expected.kind)) << expected.symbol;
        EXPECT_TRUE(lilv_port_is_a(plugin, port, expected.direction)) << expected.symbol;
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), expected.symbol);
    }
}

// Hosts show one stereo pair each way: each audio port in its group with its
// side, the groups stereo groups and the plug-in's main input and output.
TEST(Lv2Description, AudioPortsAreOneStereoPairEachWay) {
    ASSERT_NE(lv2().plugin(), nullptr);
    const LilvPlugin* plugin = lv2().plugin();
    const std::string base = mavrel::identity::kLv2Uri;
    const std::string pg = "http://lv2plug.in/ns/ext/port-groups#";
    Node groupOf(lv2().uri((pg + "group").c_str())), designation(lv2().uri(LILV_NS_LV2 "designation"));
    const struct {
        std::uint32_t index;
        std::string group;
        std::string side;
    } ports[] = {
        {kInL, base + "#in", pg + "left"},
        {kInR, base + "#in", pg + "right"},
        {kOutL, base + "#out", pg + "left"},
        {kOutR, base + "#out", pg + "right"},
    };
    for (const auto& expected : ports) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, expected.index);
        ASSERT_NE(port, nullptr) << expected.index;
        LilvNodes* groups = lilv_port_get_value(plugin, port, groupOf.get());
        LilvNodes* sides = lilv_port_get_value(plugin, port, designation.get());
        ASSERT_EQ(lilv_nodes_size(groups), 1u) << expected.index;
        ASSERT_EQ(lilv_nodes_size(sides), 1u) << expected.index;
        EXPECT_EQ(lilv_node_as_uri(lilv_nodes_get_first(groups)), expected.group) << expected.index;
        EXPECT_EQ(lilv_node_as_uri(lilv_nodes_get_first(sides)), expected.side) << expected.index;
        lilv_nodes_free(groups);
        lilv_nodes_free(sides);
    }
    Node type(lv2().uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"));
    Node stereo(lv2().uri((pg + "StereoGroup").c_str()));
    for (const char* group : {"#in", "#out"}) {
        Node node(lv2().uri((base + group).c_str()));
        EXPECT_TRUE(lilv_world_ask(lv2().world(), node.get(), type.get(), stereo.get())) << group;
    }
    EXPECT_EQ(pluginValue((pg + "mainInput").c_str()), base + "#in");
    EXPECT_EQ(pluginValue((pg + "mainOutput").c_str()), base + "#out");
}

TEST(Lv2Description, FreqPortIsTheParameterTablesFreq) {
    ASSERT_NE(lv2().plugin(), nullptr);
    const LilvPort* port = lilv_plugin_get_port_by_index(lv2().plugin(), kFreq);
    ASSERT_NE(port, nullptr);
    Node name(lilv_port_get_name(lv2().plugin(), port));
    const mavrel::ParameterInfo& freq = mavrel::kParameters[0];
    EXPECT_STREQ(lilv_node_as_string(name.get()), freq.name);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(lv2().plugin(), port)), freq.symbol);
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(lv2().plugin(), port, &def, &min, &max);
    Node d(def), lo(min), hi(max);
    ASSERT_TRUE(d && lo && hi);
    EXPECT_EQ(bitsOf(lilv_node_as_float(d.get())), bitsOf(freq.defaultValue));
    EXPECT_EQ(bitsOf(lilv_node_as_float(lo.get())), bitsOf(freq.minimum));
    EXPECT_EQ(bitsOf(lilv_node_as_float(hi.get())), bitsOf(freq.maximum));
}

// A stereo test signal and the buffers one instance is run with.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t frames, std::uint64_t seed = 0) : left(frames), right(frames) {
        if (seed == 0) return;
        const std::vector<double> l = mavrel::test::testSignal(seed, frames);
        const std::vector<double> r = mavrel::test::testSignal(seed + 1, frames);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = static_cast<float>(l[i]);
            right[i] = static_cast<float>(r[i]);
        }
    }
};

void expectSameBits(const Stereo& expected, const Stereo& actual) {
    ASSERT_EQ(expected.left.size(), actual.left.size());
    for (std::size_t i = 0; i < expected.left.size(); ++i) {
        ASSERT_EQ(bitsOf(expected.left[i]), bitsOf(actual.left[i])) << "left frame " << i;
        ASSERT_EQ(bitsOf(expected.right[i]), bitsOf(actual.right[i])) << "right frame " << i;
    }
}

// Made right after srand(seed), as a host process would make it.
Instance instantiate(unsigned seed, double rate) {
    std::srand(seed);
    return Instance(lilv_plugin_instantiate(lv2().plugin(), rate, nullptr));
}

// The reference: a processor made right after srand(seed), run block by
// block with each block's Freq.
Stereo reference(unsigned seed, const Stereo& in, double rate, std::size_t block, const std::vector<float>& freqs) {
    std::srand(seed);
    mavrel::StereoProcessor processor;
    Stereo out(in.left.size());
    for (std::size_t start = 0, b = 0; start < in.left.size(); start += block, ++b) {
        const auto n = static_cast<std::int32_t>(std::min(block, in.left.size() - start));
        processor.processFloat(&in.left[start], &in.right[start], &out.left[start], &out.right[start], n,
                               {freqs[b % freqs.size()]}, rate);
    }
    return out;
}

struct RenderCase {
    unsigned seed;
    double rate;
    std::size_t block;
    std::vector<float> freqs;  // one per block, repeating
    bool spoiled = false;      // a NaN and an infinity in the input
};

// An instance has its rate for life: a rate the core refuses makes none.
TEST(Lv2Instantiate, MakesAnInstanceExactlyAtTheRatesTheCoreAccepts) {
    ASSERT_NE(lv2().plugin(), nullptr);
    for (const mavrel::test::SampleRateCase& c : mavrel::test::kSampleRateCases) {
        const Instance instance = instantiate(1, c.rate);
        EXPECT_EQ(instance != nullptr, c.accepted) << c.rate;
    }
}

TEST(Lv2Processing, RunGivesTheStereoProcessorsBitsWithFreqReadEachRun) {
    ASSERT_NE(lv2().plugin(), nullptr);
    const RenderCase cases[] = {
        {1, 44100.0, 512, {0.5f}},
        {7, 48000.0, 64, {0.3f}},
        {1234, 96000.0, 1, {0.0f, 1.0f, 0.25f}},
        {99, 22050.0, 1000, {1.0f, 0.7f}},
        {5, 44100.0, 4096, {0.1f}},
        // The engine's recovery, cycle by cycle: NaN output while "Freq" is
        // NaN, and a spoiled channel starts the next cycle from zero.
        {17, 44100.0, 500, {0.4f, std::numeric_limits<float>::quiet_NaN(), 0.4f, 0.9f}},
        {23, 48000.0, 700, {0.6f}, true},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.rate) + " Hz, block " +
                     std::to_string(c.block));
        Stereo in(20000, c.seed);
        if (c.spoiled) {
            in.left[3001] = std::numeric_limits<float>::quiet_NaN();
            in.right[9000] = std::numeric_limits<float>::infinity();
        }
        const Stereo expected = reference(c.seed, in, c.rate, c.block, c.freqs);
        Instance instance = instantiate(c.seed, c.rate);
        ASSERT_NE(instance, nullptr);
        Stereo out(in.left.size());
        float freq = 0.0f;
        lilv_instance_connect_port(instance.get(), kFreq, &freq);
        lilv_instance_activate(instance.get());
        for (std::size_t start = 0, b = 0; start < in.left.size(); start += c.block, ++b) {
            const auto n = static_cast<std::uint32_t>(std::min(c.block, in.left.size() - start));
            lilv_instance_connect_port(instance.get(), kInL, const_cast<float*>(&in.left[start]));
            lilv_instance_connect_port(instance.get(), kInR, const_cast<float*>(&in.right[start]));
            lilv_instance_connect_port(instance.get(), kOutL, &out.left[start]);
            lilv_instance_connect_port(instance.get(), kOutR, &out.right[start]);
            freq = c.freqs[b % c.freqs.size()];
            lilv_instance_run(instance.get(), n);
        }
        lilv_instance_deactivate(instance.get());
        expectSameBits(expected, out);
    }
}

// How the host lays out its buffers for one run.
enum class Layout { Separate, InPlace, Crossed };

TEST(Lv2Processing, InPlaceAndCrossedBuffersGiveTheSeparateBuffersResult) {
    ASSERT_NE(lv2().plugin(), nullptr);
    const Stereo in(6000, 3);
    const Stereo expected = reference(11, in, 44100.0, 256, {0.6f});
    for (Layout layout : {Layout::Separate, Layout::InPlace, Layout::Crossed}) {
        SCOPED_TRACE(static_cast<int>(layout));
        Instance instance = instantiate(11, 44100.0);
        ASSERT_NE(instance, nullptr);
        float freq = 0.6f;
        lilv_instance_connect_port(instance.get(), kFreq, &freq);
        Stereo buffers = in;  // the host's memory: processed where it lies
        Stereo separate(in.left.size());
        for (std::size_t start = 0; start < in.left.size(); start += 256) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(256, in.left.size() - start));
            float* l = &buffers.left[start];
            float* r = &buffers.right[start];
            lilv_instance_connect_port(instance.get(), kInL, l);
            lilv_instance_connect_port(instance.get(), kInR, r);
            switch (layout) {
                case Layout::Separate:
                    lilv_instance_connect_port(instance.get(), kOutL, &separate.left[start]);
                    lilv_instance_connect_port(instance.get(), kOutR, &separate.right[start]);
                    break;
                case Layout::InPlace:
                    lilv_instance_connect_port(instance.get(), kOutL, l);
                    lilv_instance_connect_port(instance.get(), kOutR, r);
                    break;
                case Layout::Crossed:
                    lilv_instance_connect_port(instance.get(), kOutL, r);
                    lilv_instance_connect_port(instance.get(), kOutR, l);
                    break;
            }
            lilv_instance_run(instance.get(), n);
        }
        if (layout == Layout::Separate) {
            expectSameBits(in, buffers);  // inputs are only read
            expectSameBits(expected, separate);
        } else if (layout == Layout::InPlace) {
            expectSameBits(expected, buffers);
        } else {
            Stereo swapped(in.left.size());
            swapped.left = buffers.right;
            swapped.right = buffers.left;
            expectSameBits(expected, swapped);
        }
    }
}

// Runs that cannot process (no frames, an audio port unconnected) leave
// every buffer and the instance's state as they were: the next full run
// continues the reference as if they had not happened. An unconnected Freq
// port reads as the default, and a port number past the last is ignored.
TEST(Lv2Processing, EmptyRunsUnconnectedPortsAndBadPortNumbersChangeNothing) {
    ASSERT_NE(lv2().plugin(), nullptr);
    const Stereo in(2048, 8);
    const Stereo expected = reference(21, in, 48000.0, 1024, {mavrel::kParameters[0].defaultValue});
    Instance instance = instantiate(21, 48000.0);
    ASSERT_NE(instance, nullptr);
    LilvInstance* p = instance.get();
    Stereo out(in.left.size());
    const float kUntouched = -123.0f;
    std::vector<float> spare(1024, kUntouched);

    lilv_instance_run(p, 0);     // nothing connected at all
    lilv_instance_run(p, 1024);  // still nothing connected
    float junk = 0.25f;
    lilv_instance_connect_port(p, 5, &junk);
    lilv_instance_connect_port(p, 0xffffffffu, &junk);
    for (std::uint32_t missing = kInL; missing <= kOutR; ++missing) {
        float* ports[] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()), spare.data(),
                          spare.data()};
        for (std::uint32_t port = kInL; port <= kOutR; ++port) {
            lilv_instance_connect_port(p, port, port == missing ? nullptr : ports[port]);
        }
        lilv_instance_run(p, 1024);
    }
    for (float v : spare) ASSERT_EQ(bitsOf(v), bitsOf(kUntouched));

    // Freq never connected: the default.
    for (std::size_t start = 0; start < in.left.size(); start += 1024) {
        lilv_instance_connect_port(p, kInL, const_cast<float*>(&in.left[start]));
        lilv_instance_connect_port(p, kInR, const_cast<float*>(&in.right[start]));
        lilv_instance_connect_port(p, kOutL, &out.left[start]);
        lilv_instance_connect_port(p, kOutR, &out.right[start]);
        lilv_instance_run(p, 0);
        lilv_instance_run(p, 1024);
    }
    expectSameBits(expected, out);
}

}  // namespace

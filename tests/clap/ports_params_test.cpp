// Audio ports and the parameter, through their extensions.

#include <cmath>
#include <cstring>
#include <string>

#include "support.h"

namespace clap_conformance {
namespace {

TEST(AudioPorts, OneStereoMainPairInPlace) {
    auto plugin = makeInstance();
    ASSERT_NE(plugin, nullptr);
    // Extensions are refused before init, so this relies on makeInstance handing over an
    // initialised plug-in.
    const auto* ports = plugin->extension<clap_abi::PluginAudioPorts>(clap_abi::kExtAudioPorts);
    ASSERT_NE(ports, nullptr);
    for (bool isInput : {true, false}) {
        EXPECT_EQ(ports->count(plugin->plugin(), isInput), 1u);
        clap_abi::AudioPortInfo info;
        // Filled with a non-zero pattern, so a field that get leaves unwritten cannot pass for a
        // zero id or pair.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(ports->get(plugin->plugin(), 0, isInput, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_EQ(info.channelCount, 2u);
        EXPECT_STREQ(info.portType, clap_abi::kPortStereo);
        // Names the port of the other direction by its id. Both ports have id 0, so each points at
        // the other and a host may give them the same buffers.
        EXPECT_EQ(info.inPlacePair, 0u);
        EXPECT_NE(info.flags & clap_abi::kAudioPortIsMain, 0u);
        EXPECT_NE(info.flags & clap_abi::kAudioPortSupports64Bits, 0u);
        EXPECT_EQ(info.flags & clap_abi::kAudioPortPrefers64Bits, 0u);
        // The fill holds no zero byte, so a terminator found within the array was written by the
        // plug-in.
        EXPECT_NE(std::memchr(info.name, '\0', sizeof info.name), nullptr);
        EXPECT_FALSE(ports->get(plugin->plugin(), 1, isInput, &info));
        EXPECT_FALSE(ports->get(plugin->plugin(), 0, isInput, nullptr));
    }
}

TEST(Params, FreqIsAnAutomatableZeroToOne) {
    auto plugin = makeInstance();
    ASSERT_NE(plugin, nullptr);
    const auto* params = plugin->extension<clap_abi::PluginParams>(clap_abi::kExtParams);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->count(plugin->plugin()), 1u);
    clap_abi::ParamInfo info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(params->getInfo(plugin->plugin(), 0, &info));
    EXPECT_EQ(info.id, 0u);
    // Compared whole, not bit by bit: a further flag would change what hosts may do with the
    // parameter and fails here.
    EXPECT_EQ(info.flags, clap_abi::kParamIsAutomatable);
    EXPECT_STREQ(info.name, "Freq");
    EXPECT_STREQ(info.module, "");
    EXPECT_EQ(info.minValue, 0.0);
    EXPECT_EQ(info.maxValue, 1.0);
    EXPECT_EQ(info.defaultValue, 0.5);
    EXPECT_FALSE(params->getInfo(plugin->plugin(), 1, &info));
    EXPECT_FALSE(params->getInfo(plugin->plugin(), 0, nullptr));

    // Starts outside the range, so reading 0.5 proves that the call wrote the value and that a new
    // instance holds the default.
    double value = -1.0;
    ASSERT_TRUE(params->getValue(plugin->plugin(), 0, &value));
    EXPECT_EQ(value, 0.5);
    EXPECT_FALSE(params->getValue(plugin->plugin(), 1, &value));
    EXPECT_FALSE(params->getValue(plugin->plugin(), 0, nullptr));
}

TEST(Params, FlushAppliesEventsAsSentWhileNotProcessing) {
    auto plugin = makeInstance();
    ASSERT_NE(plugin, nullptr);
    struct Case {
        double sent;
        double kept;
    };
    // Stored in single precision, unbounded, as the VST plug-in stores it.
    const Case cases[] = {{0.25, 0.25}, {1.0, 1.0},   {0.0, 0.0},
                          {1.5, 1.5},   {-3.0, -3.0}, {0.7, static_cast<double>(0.7f)}};
    // 0.25 is exact in single precision and comes back unchanged, while 0.7 comes back as about
    // 0.69999999, which is why its expected value goes through a float.
    for (const Case& c : cases) {
        plugin->setParamNow(c.sent);
        EXPECT_EQ(plugin->paramValue(), c.kept) << c.sent;
    }
    plugin->setParamNow(std::nan(""));
    // NaN is unequal even to itself, so the table's equality check could not cover it.
    EXPECT_TRUE(std::isnan(plugin->paramValue()));
    plugin->setParamNow(0.5);

    // Events for another parameter, or of other kinds, are skipped.
    const auto* params = plugin->extension<clap_abi::PluginParams>(clap_abi::kExtParams);
    ClapEventList events;
    // Parameter 7 does not exist. If flush ignored the id, the value would turn from the 0.5 set
    // above into 0.1.
    events.addParamValue(0, 7, 0.1);
    params->flush(plugin->plugin(), events.list(), nullptr);
    params->flush(plugin->plugin(), nullptr, nullptr);
    EXPECT_EQ(plugin->paramValue(), 0.5);
}

TEST(Params, TextBothWays) {
    auto plugin = makeInstance();
    ASSERT_NE(plugin, nullptr);
    const auto* params = plugin->extension<clap_abi::PluginParams>(clap_abi::kExtParams);
    const clap_abi::Plugin* p = plugin->plugin();
    // 0.7 is held as about 0.69999999 and cut after six decimals, giving 0.699999; rounding would
    // have shown 0.700000.
    struct Shown {
        double value;
        const char* text;
    };
    // The display form of the VST plug-in, without its padding.
    const Shown shown[] = {
        {0.5, "0.500000"}, {0.0, "0.000000"}, {1.0, "1.000000"}, {0.7, "0.699999"}, {0.125, "0.125000"}};
    for (const Shown& s : shown) {
        char text[256];
        std::memset(text, 'x', sizeof text);
        ASSERT_TRUE(params->valueToText(p, 0, s.value, text, sizeof text)) << s.value;
        EXPECT_STREQ(text, s.text);
        double back = -1.0;
        ASSERT_TRUE(params->textToValue(p, 0, text, &back)) << text;
        // For 0.7 the text reads back about 0.000001 low, and the tolerance leaves room for
        // single-precision rounding on top.
        EXPECT_NEAR(back, s.value, 2e-6);  // six decimals, truncated, read to single precision
    }
    char small[8];
    std::memset(small, 'x', sizeof small);
    // "0.500000" takes eight characters and a terminator. A buffer that is too short is refused
    // and left untouched, not filled with a shortened number.
    EXPECT_FALSE(params->valueToText(p, 0, 0.5, small, sizeof small));  // needs 9
    EXPECT_EQ(small[0], 'x');
    char text[16];
    EXPECT_FALSE(params->valueToText(p, 1, 0.5, text, sizeof text));
    EXPECT_FALSE(params->valueToText(p, 0, 0.5, nullptr, 16));

    struct Typed {
        const char* text;
        bool parses;
        double value;
    };
    // Typed text is held to 0 to 1, unlike events, which keep 1.5 as sent. Blanks around a number
    // are accepted, but other trailing characters, as in "0.5x", refuse the whole text.
    const Typed typed[] = {
        {"0.25", true, 0.25}, {" 1 ", true, 1.0}, {"0", true, 0.0},   {"1e-1", true, static_cast<double>(0.1f)},
        {"", false, 0},       {"abc", false, 0},  {"0.5x", false, 0}, {"1.5", false, 0},
        {"-0.1", false, 0},   {"nan", false, 0},  {"inf", false, 0}};
    for (const Typed& t : typed) {
        double value = -7.0;
        EXPECT_EQ(params->textToValue(p, 0, t.text, &value), t.parses) << t.text;
        // A refused text must leave the caller's value alone, so -7.0, which no row parses to, has
        // to survive.
        EXPECT_EQ(value, t.parses ? t.value : -7.0) << t.text;
    }
    double value = 0.0;
    EXPECT_FALSE(params->textToValue(p, 0, nullptr, &value));
    EXPECT_FALSE(params->textToValue(p, 1, "0.5", &value));
    EXPECT_FALSE(params->textToValue(p, 0, "0.5", nullptr));
}

}  // namespace
}  // namespace clap_conformance

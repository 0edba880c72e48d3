// Values mavrel-render accepts, and what they become. The refusals are in
// render_errors_test.cpp, through the built tool.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/render/options.h"

namespace mavrel::render {
namespace {

bool parse(std::vector<const char*> args, Options& options, std::string& error) {
    args.insert(args.begin(), "mavrel-render");
    return parseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(RenderOptions, FreqBecomesTheFloatAHostWouldSend) {
    // "-0" and an underflow are zero, with a positive sign.
    const std::pair<const char*, float> cases[] = {
        {"0.3", 0.3f}, {"1", 1.0f}, {"+.25", 0.25f}, {"-0", 0.0f}, {"1e-320", 0.0f}, {"0x1p-3", 0.125f}};
    for (const auto& [text, expected] : cases) {
        Options options;
        std::string error;
        ASSERT_TRUE(parse({"--freq", text, "out.wav"}, options, error)) << text << ": " << error;
        EXPECT_EQ(bits(options.freq), bits(expected)) << text;
    }
}

TEST(RenderOptions, EveryOptionReachesItsField) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse({"--format=au", "--plugin", "m.so", "--block", "65536", "--precision", "float", "--seed",
                       "4294967295", "--subtype=pcm24", "--plot", "c.svg", "--", "-in.wav", "out.wav"},
                      options, error))
        << error;
    EXPECT_EQ(options.format, PluginFormat::Au);
    EXPECT_EQ(options.plugin, "m.so");
    EXPECT_EQ(options.block, 65536);
    EXPECT_EQ(options.precision, Precision::Float);
    EXPECT_EQ(options.seed, 4294967295u);
    EXPECT_EQ(options.subtype, Subtype::Pcm24);
    EXPECT_EQ(options.plot, "c.svg");
    EXPECT_EQ(options.input, "-in.wav");
    EXPECT_EQ(options.output, "out.wav");

    // Left out, each is the default or "from the input".
    Options defaults;
    ASSERT_TRUE(parse({"out.wav"}, defaults, error)) << error;
    EXPECT_EQ(bits(defaults.freq), bits(0.5f));
    EXPECT_EQ(defaults.format, PluginFormat::Vst);
    EXPECT_EQ(defaults.block, 512);
    EXPECT_FALSE(defaults.precision || defaults.seed || defaults.subtype);
    EXPECT_TRUE(defaults.input.empty() && defaults.plugin.empty() && defaults.plot.empty());
}

}  // namespace
}  // namespace mavrel::render

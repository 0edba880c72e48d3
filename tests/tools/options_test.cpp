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
    const std::pair<const char*, float> cases[] = {{"0.3", 0.3f}, {"1", 1.0f},      {"+.25", 0.25f},
                                                   {"-0", 0.0f},  {"1e-320", 0.0f}, {"0x1p-3", 0.125f}};
    for (const auto& [text, expected] : cases) {
        Options options;
        std::string error;
        ASSERT_TRUE(parse({"--freq", text, "out.wav"}, options, error)) << text << ": " << error;
        EXPECT_EQ(bits(options.parameters[freqRow().id]), bits(expected)) << text;
    }
}

TEST(RenderOptions, EveryOptionReachesItsField) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse({"--format=au", "--plugin", "m.so", "--block", "65536", "--precision", "float", "--seed",
                       "4294967295", "--subtype=pcm24", "--plot", "c.svg", "--", "-in.wav", "out.wav"},
                      options, error))
        << error;
    EXPECT_EQ(options.format, findFormatRow("au"));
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
    EXPECT_EQ(bits(defaults.parameters[freqRow().id]), bits(0.5f));
    EXPECT_EQ(defaults.format, findFormatRow("vst"));
    EXPECT_EQ(defaults.block, 512);
    EXPECT_FALSE(defaults.precision || defaults.seed || defaults.subtype);
    EXPECT_TRUE(defaults.input.empty() && defaults.plugin.empty() && defaults.plot.empty());
}

// Each registry row is a --format value; a kind without a double-precision
// call refuses --precision double by its own name; the help lists every kind
// and every option.
TEST(RenderOptions, EveryFormatRowIsAFormatValue) {
    const std::string help = usageText();
    for (const FormatRow& row : formatRows()) {
        Options options;
        std::string error;
        ASSERT_TRUE(parse({"--format", row.name, "out.wav"}, options, error)) << row.name << ": " << error;
        EXPECT_EQ(options.format, &row) << row.name;
        Options asDouble;
        EXPECT_EQ(parse({"--format", row.name, "--precision", "double", "out.wav"}, asDouble, error),
                  row.doublePrecision)
            << row.name;
        if (!row.doublePrecision) {
            EXPECT_EQ(error, std::string(row.noun) + " renders in single precision only; use --precision float");
        }
        EXPECT_NE(help.find(row.name), std::string::npos) << row.name;
    }
    for (const OptionRow& row : optionRows()) {
        const std::string head = row.name + (row.value.empty()   ? std::string(" ")
                                             : row.optionalValue ? row.value
                                                                 : " " + row.value);
        EXPECT_NE(help.find(head), std::string::npos) << head;
    }
}

// A flag takes no value, even after '='; a valued option takes one either way.
TEST(RenderOptions, FlagsAndValues) {
    Options options;
    std::string error;
    EXPECT_FALSE(parse({"--help=yes"}, options, error));
    EXPECT_EQ(error, "unknown option '--help=yes' (see --help)");
    ASSERT_TRUE(parse({"-h"}, options, error));
    EXPECT_TRUE(options.help);
    ASSERT_TRUE(parse({"--block=64", "--seed", "3", "out.wav"}, options, error)) << error;
    EXPECT_EQ(options.block, 64);
    EXPECT_EQ(options.seed, 3u);
    EXPECT_FALSE(parse({"out.wav", "--seed"}, options, error));
    EXPECT_EQ(error, "--seed needs a value");
}

}  // namespace
}  // namespace mavrel::render

// Every plug-in format renders the same file: for the same input, seed, Freq
// and block size, mavrel-render through another format's build writes exactly
// the bytes it writes through the VST plug-in (whose output the exactness
// tests tie to the conformance host).

#include <gtest/gtest.h>

#include "audio_fixtures.h"
#include "tool_runner.h"

namespace mavrel::test {
namespace {

struct FormatCase {
    const char* name;
    const char* format;  // --format value
    const char* plugin;  // the build's module of that format
    int fileFormat;      // input container and subtype
    int channels;
    int block;
    std::vector<std::string> extra;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

std::vector<FormatCase> formatCases() {
    std::vector<FormatCase> cases;
#ifdef MAVREL_CLAP_PLUGIN
    cases.push_back({"ClapFloat", "clap", MAVREL_CLAP_PLUGIN, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 512, {}});
    cases.push_back({"ClapDouble", "clap", MAVREL_CLAP_PLUGIN, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 300, {}});
    cases.push_back(
        {"ClapMonoOddBlocks", "clap", MAVREL_CLAP_PLUGIN, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 77, {"--freq", "0.9"}});
#endif
#ifdef MAVREL_VST3_PLUGIN
    cases.push_back({"Vst3Float", "vst3", MAVREL_VST3_PLUGIN, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 512, {}});
    cases.push_back({"Vst3Double", "vst3", MAVREL_VST3_PLUGIN, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 300, {}});
    cases.push_back(
        {"Vst3MonoOddBlocks", "vst3", MAVREL_VST3_PLUGIN, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 77, {"--freq", "0.9"}});
#endif
    return cases;
}

class RenderFormats : public testing::TestWithParam<FormatCase> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RenderFormats);

TEST_P(RenderFormats, WritesTheVstPluginsBytes) {
    const FormatCase& c = GetParam();
    ScratchDir dir;
    const std::string input = dir.file("in.wav");
    writeAudio(input, c.fileFormat, c.channels, 48000, testSignal(9000, c.channels, 7));
    std::vector<std::string> common = {"--seed", "99", "--block", std::to_string(c.block)};
    common.insert(common.end(), c.extra.begin(), c.extra.end());

    std::vector<std::string> viaVst = common;
    viaVst.insert(viaVst.end(), {input, dir.file("vst.wav")});
    const ToolRun vst = runTool(viaVst);
    ASSERT_EQ(vst.exitCode, 0) << vst.err;

    std::vector<std::string> viaFormat = common;
    viaFormat.insert(viaFormat.end(), {"--format", c.format, "--plugin", c.plugin, input, dir.file("other.wav")});
    const ToolRun other = runTool(viaFormat);
    ASSERT_EQ(other.exitCode, 0) << other.err;

    const std::string expected = fileBytes(dir.file("vst.wav"));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(fileBytes(dir.file("other.wav")) == expected);
}

INSTANTIATE_TEST_SUITE_P(Tool, RenderFormats, testing::ValuesIn(formatCases()),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mavrel::test

// LV2 bundles that are not quite the built one: each is refused in one line
// naming what it lacks, exit 1, nothing written, and none of lilv's own
// messages on standard error.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "tool_runner.h"

namespace mavrel::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened comes back as an empty string, not as an error.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The reading stream is closed before the file is truncated, and the writing stream is a temporary
// that flushes and closes at the end of its statement, so the tool run afterwards sees the whole
// edited text.
void editDescription(const fs::path& bundle, const std::function<void(std::string&)>& edit) {
    std::string text = readText(bundle / "Mavrel.ttl");
    edit(text);
    std::ofstream(bundle / "Mavrel.ttl", std::ios::trunc) << text;
}

// A text without `from` fails the test instead of leaving the bundle unspoilt unnoticed. ASSERT_NE
// needs a void function and returns from this helper only.
void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

struct BundleCase {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    const char* message;
};

// googletest finds this by argument-dependent lookup, so it stays in BundleCase's namespace.
void PrintTo(const BundleCase& c, std::ostream* os) { *os << c.name; }

class RenderLv2Bundle : public testing::TestWithParam<BundleCase> {};

TEST_P(RenderLv2Bundle, IsRefusedInOneLineNamingWhatItLacks) {
    ScratchDir dir;
    writeAudio(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(500, 2, 4));
    const fs::path bundle = dir.file("Spoilt.lv2");
    // Each case spoils its own copy, so the built bundle stays whole for the others.
    fs::copy(MAVREL_LV2_BUNDLE, bundle, fs::copy_options::recursive);
    GetParam().spoil(bundle);
    // Taken after the spoiling, so that only what the tool adds or removes can make a difference.
    const std::vector<std::string> before = dir.entries();

    const ToolRun run =
        runTool({"--format", "lv2", "--plugin", bundle.string(), dir.file("in.wav"), dir.file("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    // Searching back from position 0 matches only at the start, so a library message printed first
    // fails here.
    EXPECT_EQ(run.err.rfind("mavrel-render: ", 0), 0u) << run.err;
    // The first newline must be the last character. Empty text would pass, npos equalling 0 - 1,
    // but the prefix check above rules it out.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(dir.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Tool, RenderLv2Bundle,
    testing::Values(
        BundleCase{"NoFreqInput",
                   [](const fs::path& b) {
                       editDescription(
                           b, [](std::string& t) { replaceFirst(t, "lv2:symbol \"freq\"", "lv2:symbol \"cutoff\""); });
                   },
                   "has no \"freq\" control input"},
        // The second audio input described as a control input instead.
        BundleCase{"OneAudioInput",
                   [](const fs::path& b) {
                       editDescription(b, [](std::string& t) {
                           const std::size_t index = t.find("lv2:index 1 ;");
                           ASSERT_NE(index, std::string::npos);
                           // Searches backwards from the index, so the port type must stand before
                           // it in the description; the nearest one belongs to port 1.
                           const std::size_t kind = t.rfind("lv2:AudioPort", index);
                           ASSERT_NE(kind, std::string::npos);
                           t.replace(kind, std::string("lv2:AudioPort").size(), "lv2:ControlPort");
                       });
                   },
                   "has 1 audio inputs and 2 audio outputs"},
        BundleCase{"TurtleThatDoesNotParse",
                   [](const fs::path& b) { editDescription(b, [](std::string& t) { t += "not turtle ;;; <\n"; }); },
                   "does not describe its plug-in whole"},
        BundleCase{"NoLibrary", [](const fs::path& b) { fs::remove(b / "Mavrel.so"); }, "lacks the plug-in's library"}),
    [](const testing::TestParamInfo<BundleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mavrel::test

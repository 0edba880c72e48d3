// What mavrel-render reports: the progress bar appears only on a terminal and
// only for inputs longer than 5 s, leaving nothing of itself behind.

#include <gtest/gtest.h>

#include "audio_fixtures.h"
#include "tool_runner.h"

namespace mavrel::test {
namespace {

struct ProgressCase {
    const char* name;
    int frames;
    int rate;
    bool terminal;
    bool bar;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class RenderProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(RenderProgress, OnATerminalForLongInputsOnly) {
    const ProgressCase& c = GetParam();
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    writeAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, c.rate, testSignal(c.frames, 1, 9));
    const ToolRun run = c.terminal ? runToolOnTerminal({in, out}) : runTool({in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (!c.bar) {
        EXPECT_EQ(run.err, "");
        return;
    }
    // Redraws separated by carriage returns, ending full, then one run of
    // blanks at least as wide as the widest redraw.
    std::vector<std::string> parts;
    for (std::size_t from = 0, cr; from < run.err.size(); from = cr + 1) {
        cr = run.err.find('\r', from);
        if (cr == std::string::npos) cr = run.err.size();
        if (cr > from) parts.push_back(run.err.substr(from, cr - from));
    }
    ASSERT_GE(parts.size(), 3u) << run.err;
    std::size_t widest = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        EXPECT_EQ(parts[i].rfind("mavrel-render [", 0), 0u) << parts[i];
        widest = std::max(widest, parts[i].size());
    }
    EXPECT_NE(parts[parts.size() - 2].find("[########################################] 100%"), std::string::npos)
        << run.err;
    EXPECT_EQ(parts.back(), std::string(parts.back().size(), ' '));
    EXPECT_GE(parts.back().size(), widest);
}

// 5 s is the threshold at every rate: a bar needs more than 5 s of input.
INSTANTIATE_TEST_SUITE_P(Tool, RenderProgress,
                         testing::Values(ProgressCase{"LongOnTerminal", 6 * 44100, 44100, true, true},
                                         ProgressCase{"LongAtLowRateOnTerminal", 5 * 8000 + 1, 8000, true, true},
                                         ProgressCase{"FiveSecondsOnTerminal", 5 * 44100, 44100, true, false},
                                         ProgressCase{"LongToAFile", 6 * 44100, 44100, false, false}),
                         [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mavrel::test

// What mavrel-render reports: the summary's levels are those of the file read
// and the file written, and the progress bar appears only on a terminal and
// only for inputs longer than 5 s, leaving nothing of itself behind.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>

#include "audio_fixtures.h"
#include "tool_runner.h"

namespace mavrel::test {
namespace {

std::string db(double linear) {
    if (linear <= 0.0) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(linear));
    return text;
}

struct Counts {
    long nan = 0, inf = 0, over = 0;
};

Counts countOf(const std::vector<float>& samples) {
    Counts c;
    for (float s : samples) {
        c.nan += std::isnan(s) ? 1 : 0;
        c.inf += std::isinf(s) ? 1 : 0;
        c.over += std::isfinite(s) && std::fabs(s) > 1.0f ? 1 : 0;
    }
    return c;
}

// Peak and RMS of the finite samples; NaN and inf counted beside them.
std::string levels(const std::vector<float>& samples) {
    double peak = 0.0, sum = 0.0;
    std::size_t finite = 0;
    for (float s : samples) {
        if (!std::isfinite(s)) continue;
        peak = std::max(peak, std::fabs(static_cast<double>(s)));
        sum += static_cast<double>(s) * s;
        ++finite;
    }
    std::string text = "peak " + db(peak) + ", RMS " + db(finite == 0 ? 0.0 : std::sqrt(sum / finite));
    const Counts c = countOf(samples);
    if (c.nan > 0 || c.inf > 0)
        text += ", " + std::to_string(c.nan) + " NaN and " + std::to_string(c.inf) + " inf samples";
    return text;
}

struct SummaryCase {
    const char* name;
    int channels;
    int rate;
    bool silent;
    const char* length;  // as the summary gives it
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class RenderSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(RenderSummary, GivesTheLevelsOfTheFilesAndTheSpeed) {
    const SummaryCase& c = GetParam();
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    std::vector<double> signal = testSignal(6000, c.channels, 5);
    if (c.silent) signal.assign(signal.size(), 0.0);
    writeAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.channels, c.rate, signal);
    const ToolRun run = runTool({"--seed", "1", in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string expected[] = {
        std::string("  length   ") + c.length + " (6000 frames)\n",
        "  in       " + levels(readAudio(in).asFloat) + "\n",
        "  out      " + levels(readAudio(out).asFloat) + "\n",
    };
    for (const std::string& line : expected) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "missing from:\n" << run.out;
    }
    double seconds = 0.0, speed = 0.0;
    const std::size_t at = run.out.find("  time     ");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(std::sscanf(run.out.c_str() + at, "  time %lf s, %lfx real time", &seconds, &speed), 2) << run.out;
    EXPECT_GT(speed, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Tool, RenderSummary,
                         testing::Values(SummaryCase{"Stereo", 2, 44100, false, "0.136 s"},
                                         SummaryCase{"Mono", 1, 48000, false, "0.125 s"},
                                         SummaryCase{"SilentIn", 2, 8000, true, "0.750 s"}),
                         [](const testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// NaN before inf in the input: both are counted, neither hides the other nor
// the level of the rest. Written to an integer file, the output's overs and
// non-finite samples are named in one warning line; the exit stays 0.
TEST(RenderSummaryNonFinite, CountsNanAndInfAndWarnsOfIntegerOvers) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    std::vector<double> signal = testSignal(6000, 2, 5);
    signal[100] = std::nan("");
    signal[301] = HUGE_VAL;
    signal[302] = -HUGE_VAL;
    signal[2000] = std::nan("");
    for (std::size_t i = 4000; i < 4400; ++i) signal[i] *= 8.0;  // far past full scale
    writeAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, signal);

    const ToolRun asFloat = runTool({"--seed", "1", "--subtype", "float", in, dir.file("float.wav")});
    ASSERT_EQ(asFloat.exitCode, 0) << asFloat.err;
    EXPECT_EQ(asFloat.err, "") << "a float file holds what the module gave";
    const std::vector<float> out = readAudio(dir.file("float.wav")).asFloat;
    EXPECT_NE(asFloat.out.find("  in       " + levels(readAudio(in).asFloat) + "\n"), std::string::npos) << asFloat.out;
    EXPECT_NE(asFloat.out.find(", 2 NaN and 2 inf samples\n"), std::string::npos) << asFloat.out;
    EXPECT_NE(asFloat.out.find("  out      " + levels(out) + "\n"), std::string::npos) << asFloat.out;

    const std::string pcm = dir.file("pcm.wav");
    const ToolRun asPcm = runTool({"--seed", "1", "--subtype", "pcm16", in, pcm});
    EXPECT_EQ(asPcm.exitCode, 0);
    const Counts c = countOf(out);
    ASSERT_GT(c.over, 0);
    ASSERT_GT(c.nan + c.inf, 0);
    EXPECT_EQ(asPcm.err, "mavrel-render: warning: " + std::to_string(c.over) + " samples clipped and " +
                             std::to_string(c.nan + c.inf) + " not finite (NaN or inf) in '" + pcm +
                             "', written as pcm16; --subtype float keeps them\n");
    EXPECT_EQ(readAudio(pcm).info.frames, 6000);
}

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

// A fault in the module halfway through a long render on a terminal: the
// message starts a line of its own, after the bar, and nothing is left.
TEST(RenderFault, WithTheBarShowingEndsItsLineAndLeavesNothing) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    writeAudio(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, testSignal(6 * 44100, 1, 9));
    const ToolRun run = runToolOnTerminal({"--plugin", MAVREL_FIXTURE_CRASHING_LATER, in, out});
    EXPECT_EQ(run.exitCode, 128 + SIGSEGV) << run.err;
    const std::size_t bar = run.err.find("mavrel-render [");
    const std::size_t message = run.err.find("mavrel-render: crashed");
    ASSERT_NE(bar, std::string::npos) << run.err;
    ASSERT_NE(message, std::string::npos) << run.err;
    EXPECT_GT(message, bar);
    EXPECT_EQ(run.err[message - 1], '\n') << run.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}

}  // namespace
}  // namespace mavrel::test

// A render ended by any signal whose default action would end the process:
// one line on standard error, the unfinished temporary removed, and the file
// OUTPUT named before the render left as it was.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "tool_runner.h"

namespace mavrel::test {
namespace {

struct SignalCase {
    const char* name;
    int signal;
    const char* message;
    int exitCode;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class RenderSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(RenderSignals, RemoveTheTemporaryAndSayOneLine) {
    const SignalCase& c = GetParam();
    ScratchDir dir;
    // 30 s in one-frame calls: seconds of work, ended within the first one.
    writeAudio(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(30 * 44100, 2, 3));
    std::ofstream(dir.file("out.wav")) << "the previous render";
    RunSetup setup;
    setup.signal = c.signal;
    setup.signalWhenIn = dir.path();
    const ToolRun run = runTool({"--block", "1", dir.file("in.wav"), dir.file("out.wav")}, setup);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err, std::string("mavrel-render: ") + c.message + "\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(fileBytes(dir.file("out.wav")), "the previous render");
}

INSTANTIATE_TEST_SUITE_P(
    Tool, RenderSignals,
    testing::Values(
        SignalCase{"Int", SIGINT, "interrupted", 128 + SIGINT},
        SignalCase{"Term", SIGTERM, "interrupted", 128 + SIGTERM},
        SignalCase{"Hup", SIGHUP, "interrupted", 128 + SIGHUP},
        SignalCase{"Quit", SIGQUIT, "stopped by SIGQUIT; unfinished output removed", 128 + SIGQUIT},
        SignalCase{"Usr1", SIGUSR1, "stopped by SIGUSR1; unfinished output removed", 128 + SIGUSR1},
        SignalCase{"Usr2", SIGUSR2, "stopped by SIGUSR2; unfinished output removed", 128 + SIGUSR2},
        SignalCase{"Alrm", SIGALRM, "stopped by SIGALRM; unfinished output removed", 128 + SIGALRM},
        SignalCase{"Vtalrm", SIGVTALRM, "stopped by SIGVTALRM; unfinished output removed", 128 + SIGVTALRM},
        SignalCase{"Prof", SIGPROF, "stopped by SIGPROF; unfinished output removed", 128 + SIGPROF},
        SignalCase{"Io", SIGIO, "stopped by SIGPOLL; unfinished output removed", 128 + SIGIO},
        SignalCase{"Pwr", SIGPWR, "stopped by SIGPWR; unfinished output removed", 128 + SIGPWR},
        // A CPU-time limit is a failure, as a file-size limit is.
        SignalCase{"Xcpu", SIGXCPU, "stopped at the CPU time limit (SIGXCPU); unfinished output removed", 1},
        SignalCase{"RealTime", SIGRTMIN + 6, "stopped by SIGRTMIN+6; unfinished output removed", 128 + SIGRTMIN + 6}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Started with a signal ignored (nohup, a background job), the tool leaves it
// ignored: the render goes on and finishes.
TEST(RenderSignalsIgnored, StayIgnored) {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT}) {
        ScratchDir dir;
        writeAudio(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2 * 44100, 2, 3));
        RunSetup setup;
        setup.ignoredAtStart = sig;
        setup.signal = sig;
        setup.signalWhenIn = dir.path();
        const ToolRun run = runTool({"--block", "1", dir.file("in.wav"), dir.file("out.wav")}, setup);
        EXPECT_EQ(run.exitCode, 0) << sig << ": " << run.err;
        EXPECT_EQ(readAudio(dir.file("out.wav")).info.frames, 2 * 44100) << sig;
    }
}

}  // namespace
}  // namespace mavrel::test

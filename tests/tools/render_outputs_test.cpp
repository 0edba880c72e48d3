// Where mavrel-render's output goes, by what OUTPUT names: a file (replaced
// whole, keeping its mode), a symbolic link (its target replaced, the link
// kept), a FIFO or a device (written into), "-" (standard output); "-" as
// INPUT is standard input. Whatever stops a render (a file-size limit, a name
// too long) leaves nothing behind.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "tool_runner.h"

namespace mavrel::test {
namespace {

bool oneLine(const std::string& text) {
    return text.rfind("mavrel-render: ", 0) == 0 && text.find('\n') == text.size() - 1;
}

std::vector<std::string> renderArgs(const std::string& in, const std::string& out) {
    return {"--seed", "7", "--freq", "0.4", in, out};
}

// An input and the bytes the tool writes for it into a plain new file, which
// every other kind of OUTPUT must receive unchanged.
class RenderOutputs : public testing::Test {
protected:
    void SetUp() override {
        input_ = dir_.file("in.wav");
        writeAudio(input_, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, testSignal(3000, 2, 11));
        const ToolRun run = runTool(renderArgs(input_, dir_.file("reference.wav")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        reference_ = fileBytes(dir_.file("reference.wav"));
        ASSERT_FALSE(reference_.empty());
        unlink(dir_.file("reference.wav").c_str());
    }

    ScratchDir dir_;
    std::string input_;
    std::string reference_;
};

TEST_F(RenderOutputs, StandardOutputGetsTheFileAndTheSummaryMovesToStandardError) {
    RunSetup setup;
    setup.stdoutPath = dir_.file("captured");
    const ToolRun run = runTool(renderArgs(input_, "-"), setup);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fileBytes(setup.stdoutPath) == reference_) << "standard output differs from the file render";
    EXPECT_EQ(run.err.rfind("mavrel-render: wrote standard output\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("  length   "), std::string::npos) << run.err;
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"captured", "in.wav"}));
}

// Standard output as a pipe, named "-" or by the link the system provides.
TEST_F(RenderOutputs, StandardOutputThatIsAPipe) {
    for (const char* name : {"-", "/dev/stdout"}) {
        RunSetup setup;
        setup.stdoutToPipe = true;
        const ToolRun run = runTool(renderArgs(input_, name), setup);
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_TRUE(run.out == reference_) << name << ": the pipe differs from the file render";
        EXPECT_EQ(run.err.rfind("mavrel-render: wrote ", 0), 0u) << "the summary belongs on standard error";
        EXPECT_EQ(dir_.entries(), std::vector<std::string>{"in.wav"});
    }
}

TEST_F(RenderOutputs, StandardInputFromAFileOrAPipe) {
    RunSetup fromFile;
    fromFile.stdinPath = input_;
    RunSetup fromPipe;
    fromPipe.stdinData = fileBytes(input_);
    for (const RunSetup& setup : {fromFile, fromPipe}) {
        const ToolRun run = runTool(renderArgs("-", dir_.file("out.wav")), setup);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fileBytes(dir_.file("out.wav")) == reference_) << "the render of standard input differs";
        EXPECT_NE(run.out.find("input    standard input, 2 channels"), std::string::npos) << run.out;
        EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
        unlink(dir_.file("out.wav").c_str());
    }
}

// libsndfile would add a PEAK chunk holding the time of writing to float
// files; without it the same render is the same bytes whenever it runs.
TEST_F(RenderOutputs, FloatFilesCarryNoTimeOfWriting) {
    for (const char* subtype : {"float", "double"}) {
        for (const char* name : {"out.wav", "out.aiff"}) {
            std::vector<std::string> args = renderArgs(input_, dir_.file(name));
            args.insert(args.begin(), {"--subtype", subtype});
            const ToolRun run = runTool(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::string bytes = fileBytes(dir_.file(name));
            EXPECT_EQ(bytes.find("PEAK"), std::string::npos) << subtype << " " << name;
            EXPECT_EQ(readAudio(dir_.file(name)).info.frames, 3000) << subtype << " " << name;
            unlink(dir_.file(name).c_str());
        }
    }
}

TEST_F(RenderOutputs, StandardInputThatIsNotAudioIsOneLine) {
    RunSetup setup;
    setup.stdinData = "not audio at all\n";
    const ToolRun run = runTool(renderArgs("-", dir_.file("out.wav")), setup);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(oneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("cannot read standard input: not an audio file"), std::string::npos) << run.err;
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"in.wav"});
}

TEST_F(RenderOutputs, FifoIsWrittenIntoAndStaysAFifo) {
    const std::string fifo = dir_.file("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened without waiting for a writer; read until the tool has finished
    // and nothing more comes, so a tool that never writes cannot hang the test.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::atomic<bool> done{false};
    ToolRun run;
    std::thread tool([&] {
        run = runTool(renderArgs(input_, fifo));
        done = true;
    });
    std::string received;
    char buffer[4096];
    for (;;) {
        pollfd p{reader, POLLIN, 0};
        poll(&p, 1, 50);
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        } else if (done) {
            break;
        }
    }
    tool.join();
    close(reader);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(received == reference_) << "the FIFO received " << received.size() << " bytes";
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"in.wav", "pipe.wav"}));
}

TEST_F(RenderOutputs, DeviceIsWrittenIntoAndLeftAlone) {
    struct stat before, after;
    ASSERT_EQ(stat("/dev/null", &before), 0);
    const ToolRun run = runTool(renderArgs(input_, "/dev/null"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"in.wav"});
}

struct LinkCase {
    const char* name;
    // Link name -> what it points to; "{dir}/" stands for the scratch directory.
    std::vector<std::pair<const char*, const char*>> links;
    bool targetExists;
};

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        }
        closedir(dir);
    }
    return names;
}

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class RenderThroughLinks : public RenderOutputs, public testing::WithParamInterface<LinkCase> {};

TEST_P(RenderThroughLinks, TargetIsReplacedAndTheLinksStay) {
    mkdir(dir_.file("sub").c_str(), 0777);
    if (GetParam().targetExists) std::ofstream(dir_.file("sub/target.wav")) << "old contents";
    auto pointsTo = [&](std::string to) {
        if (to.rfind("{dir}/", 0) == 0) to = dir_.path() + to.substr(5);
        return to;
    };
    for (const auto& [name, to] : GetParam().links) {
        ASSERT_EQ(symlink(pointsTo(to).c_str(), dir_.file(name).c_str()), 0);
    }
    const std::vector<std::string> before = dir_.entries();

    const ToolRun run = runTool(renderArgs(input_, dir_.file(GetParam().links.front().first)));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fileBytes(dir_.file("sub/target.wav")) == reference_) << "the link's target was not written";
    for (const auto& [name, to] : GetParam().links) {
        char text[256] = {};
        ASSERT_GT(readlink(dir_.file(name).c_str(), text, sizeof text - 1), 0) << name << " is no longer a link";
        EXPECT_EQ(text, pointsTo(to));
    }
    EXPECT_EQ(dir_.entries(), before);
    EXPECT_EQ(listDir(dir_.file("sub")), std::vector<std::string>{"target.wav"}) << "a temporary was left";
}

INSTANTIATE_TEST_SUITE_P(
    Tool, RenderThroughLinks,
    testing::Values(LinkCase{"ToAFile", {{"out.wav", "sub/target.wav"}}, true},
                    LinkCase{"ToANameNotTaken", {{"out.wav", "sub/target.wav"}}, false},
                    LinkCase{"ThroughAChain", {{"out.wav", "middle.wav"}, {"middle.wav", "sub/target.wav"}}, true},
                    LinkCase{"Absolute", {{"out.wav", "{dir}/sub/target.wav"}}, true}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(RenderOutputs, ReplacedFileKeepsItsMode) {
    for (mode_t mode : {0600, 0640, 0604, 0755}) {
        const std::string out = dir_.file("out.wav");
        std::ofstream(out) << "old contents";
        ASSERT_EQ(chmod(out.c_str(), mode), 0);
        const ToolRun run = runTool(renderArgs(input_, out));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_TRUE(fileBytes(out) == reference_)
            << fileBytes(out).size() << " bytes, expected " << reference_.size() << "; mode " << mode;
    }
    // A new file gets what the process's umask allows, as any created file.
    const mode_t mask = umask(027);
    const ToolRun run = runTool(renderArgs(input_, dir_.file("new.wav")));
    umask(mask);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat st;
    ASSERT_EQ(stat(dir_.file("new.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Renaming over a file needs only the directory's permission; like cp, the
// tool still refuses to replace a file its user may not write (run as an
// ordinary user, since root may write any file).
TEST_F(RenderOutputs, ReadOnlyFileIsNotReplaced) {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    const std::string out = dir_.file("out.wav");
    std::ofstream(out) << "old contents";
    ASSERT_EQ(chown(out.c_str(), unprivilegedUid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    RunSetup setup;
    setup.unprivileged = true;
    const ToolRun run = runTool(renderArgs(input_, out), setup);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "mavrel-render: cannot write '" + out + "': Permission denied\n");
    EXPECT_EQ(fileBytes(out), "old contents");
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// "- OUTPUT < OUTPUT" would replace the file being read, as "IN IN" would.
TEST_F(RenderOutputs, StandardInputThatIsOutputIsRefused) {
    const std::string out = dir_.file("out.wav");
    writeAudio(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(500, 2, 13));
    const std::string before = fileBytes(out);
    RunSetup setup;
    setup.stdinPath = out;
    const ToolRun run = runTool(renderArgs("-", out), setup);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "mavrel-render: INPUT and OUTPUT are the same file\n");
    EXPECT_TRUE(fileBytes(out) == before);
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// Names up to the directory's limit work, whatever room the temporary needs;
// one byte more is refused in one line with nothing left.
TEST_F(RenderOutputs, NamesUpToTheDirectoryLimit) {
    const long nameMax = pathconf(dir_.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 20);
    const std::size_t max = static_cast<std::size_t>(nameMax);
    // "é" is two bytes: a name of them must not have its temporary cut mid-character.
    std::string accented = "a";
    while (accented.size() + 2 + 4 <= max) accented += "\xc3\xa9";
    const std::vector<std::string> names = {std::string(max - 16, 'n') + ".wav", std::string(max - 4, 'n') + ".wav",
                                            std::string(max - 5, 'n') + ".wav", accented + ".wav"};
    for (const std::string& name : names) {
        const ToolRun run = runTool(renderArgs(input_, dir_.file(name)));
        ASSERT_EQ(run.exitCode, 0) << name.size() << " bytes: " << run.err;
        EXPECT_TRUE(fileBytes(dir_.file(name)) == reference_);
        std::vector<std::string> expected = {"in.wav", name};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir_.entries(), expected);
        unlink(dir_.file(name).c_str());
    }
    const ToolRun run = runTool(renderArgs(input_, dir_.file(std::string(max - 3, 'n') + ".wav")));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(oneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("File name too long"), std::string::npos) << run.err;
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"in.wav"});
}

// A file-size limit below the output's size is a failed write: one line, exit
// 1, nothing left, for a file and for standard output (whose copy waits in an
// unnamed temporary).
TEST_F(RenderOutputs, FileSizeLimitIsAWriteError) {
    writeAudio(dir_.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(44100, 2, 12));
    for (const std::string& out : {dir_.file("out.wav"), std::string("-")}) {
        RunSetup setup;
        setup.fileSizeLimit = 64 * 1024;
        setup.stdoutPath = dir_.file("captured");
        const ToolRun run = runTool(renderArgs(dir_.file("long.wav"), out), setup);
        EXPECT_EQ(run.exitCode, 1) << out;
        EXPECT_TRUE(oneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
        EXPECT_EQ(fileBytes(setup.stdoutPath), "") << out;
        EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"captured", "in.wav", "long.wav"}));
        unlink(setup.stdoutPath.c_str());
    }
}

TEST_F(RenderOutputs, StandardOutputWithoutAReaderIsAWriteError) {
    RunSetup setup;
    setup.stdoutToClosedPipe = true;
    const ToolRun run = runTool(renderArgs(input_, "-"), setup);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(oneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("cannot write standard output: Broken pipe"), std::string::npos) << run.err;
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"in.wav"});
}

}  // namespace
}  // namespace mavrel::test

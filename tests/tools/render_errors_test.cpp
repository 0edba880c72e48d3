// Every bad input gets one clear line on standard error, a non-zero exit and
// no output: neither the file asked for nor a temporary left beside it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "tests/support/status_codes.h"
#include "tool_runner.h"

namespace mavrel::test {
namespace {

// Runs mavrel-render on a table of bad command lines and checks how it fails. A row holds
// arguments and an expected message, both with placeholders such as {in}. The test fills a scratch
// directory with good, odd and damaged files, takes a listing, swaps the placeholders for real
// paths and runs the tool once. It then checks the exit code, the one line on standard error and
// the listing. The files have to be made before the listing is taken, as a name that appears later
// counts as something the tool left behind.
struct BadCase {
    // Ends up in the googletest test name, so it has to be unique in the table and use just
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;  // {dir}, {in} ... are replaced below
    // Passed through expand() like the arguments, so it can quote a path in the scratch directory.
    const char* message;            // part of the one line expected
    int exitCode = 1;               // failures; a bad command line is kUsage
};

constexpr int kUsage = mavrel::test::render_exit::kUsage;

// googletest finds this through the namespace of BadCase and prints the row's name in failures
// instead of a dump of its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

const std::vector<BadCase>& badCases() {
    // Several values sit just outside a limit: 65537 is one past the largest block, 4294967296 is
    // 2^32 and does not fit 32 unsigned bits, and 1e999 overflows a double and must get the same
    // message as inf. OutputIsInput and OutputIsChartByAnotherName reach one file through two
    // spellings, so comparing the strings would not catch them. ChartIsInput reads a c.svg that
    // the test does not create, so its message has to win over one about a missing input.
    static const std::vector<BadCase> cases =
    { {"FreqText", {"--freq", "abc", "{out}"}, "--freq needs a number, got 'abc'", kUsage},
      {"FreqEmpty", {"--freq=", "{out}"}, "--freq needs a number", kUsage},
      {"FreqTrailing", {"--freq", "0.5x", "{out}"}, "--freq needs a number", kUsage},
      {"FreqNan", {"--freq", "nan", "{out}"}, "--freq must be a finite number", kUsage},
      {"FreqInfinite", {"--freq", "inf", "{out}"}, "--freq must be a finite number", kUsage},
      {"FreqNegativeInfinite", {"--freq=-inf", "{out}"}, "--freq must be a finite number", kUsage},
      {"FreqOverflow", {"--freq", "1e999", "{out}"}, "--freq must be a finite number", kUsage},
      {"FreqOutOfRange", {"--freq", "1.5", "{out}"}, "--freq must be between 0 and 1", kUsage},
      {"FreqMissingValue", {"{out}", "--freq"}, "--freq needs a value", kUsage},
      {"BlockZero", {"--block", "0", "{out}"}, "--block must be a whole number from 1 to 65536", kUsage},
      {"BlockTooLarge", {"--block", "65537", "{out}"}, "--block must be", kUsage},
      {"BlockNegative", {"--block", "-4", "{out}"}, "--block must be", kUsage},
      {"BlockFraction", {"--block", "2.5", "{out}"}, "--block must be", kUsage},
      {"BlockNan", {"--block", "nan", "{out}"}, "--block must be", kUsage},
      {"SeedText", {"--seed", "x1", "{out}"}, "--seed must be a whole number", kUsage},
      {"SeedTooLarge", {"--seed", "4294967296", "{out}"}, "--seed must be", kUsage},
      {"Precision", {"--precision", "half", "{out}"}, "--precision must be float or double", kUsage},
      {"Format", {"--format", "ladspa", "{out}"}, "--format must be vst, au, lv2, clap or vst3", kUsage},
      {"Subtype", {"--subtype", "pcm8", "{out}"}, "--subtype must be", kUsage},
      {"UnknownOption", {"--gain", "2", "{out}"}, "unknown option '--gain'", kUsage},
      {"NoOutput", {}, "no OUTPUT given", kUsage},
      {"TooManyFiles", {"{in}", "{out}", "{dir}/third.wav"}, "too many file names", kUsage},
      {"MissingInput", {"{dir}/absent.wav", "{out}"}, "cannot read '{dir}/absent.wav': No such file or directory"},
      {"InputIsDirectory", {"{dir}", "{out}"}, "it is a directory"},
      {"InputNotAudio", {"{text}", "{out}"}, "not an audio file"},
      {"InputOtherContainer", {"{sun}", "{out}"}, "unsupported file format"},
      {"InputEightBit", {"{u8}", "{out}"}, "unsupported sample format"},
      // Files whose first bytes look like an MPEG frame header: libsndfile
      // hands them to its MPEG decoder, which prints notes of its own and
      // fails with a code that claims the file does not exist.
      {"InputMpegLikeWav", {"{mpegwav}", "{out}"}, "cannot read '{mpegwav}': not an audio file libsndfile can decode"},
      {"InputMpegLikeAiff",
       {"{mpegaiff}", "{out}"},
       "cannot read '{mpegaiff}': not an audio file libsndfile can decode"},
      // A header rate libsndfile cannot hold (none, or past what an int holds).
      {"InputRateZero",
       {"{rate0}", "{out}"},
       "cannot read '{rate0}': its sample rate is out of range (the header gives 0 Hz)"},
      {"InputRate4GHz", {"{rate4g}", "{out}"}, "its sample rate is out of range (the header gives 4000000000 Hz)"},
      // 300 M frames of 16-bit stereo (a sparse file) as 64-bit float: 4.8 GB.
      {"AiffPast4GiB",
       {"--subtype", "double", "{big}", "{dir}/out.aiff"},
       "cannot write '{dir}/out.aiff': 300000000 frames of 64-bit float samples pass the 4 GiB an AIFF file can hold"},
      {"VstThreeChannels", {"{three}", "{out}"}, "the VST plug-in takes mono or stereo"},
      {"AuDouble", {"--format", "au", "--precision", "double", "{in}", "{out}"}, "single precision only", kUsage},
      {"OutputExtension", {"{in}", "{dir}/out.mp3"}, "cannot tell the output format", kUsage},
      {"OutputWithoutExtension", {"{in}", "{dir}/out"}, "cannot tell the output format", kUsage},
      {"OutputFlacFloat", {"{in}", "{dir}/out.flac"}, "FLAC cannot hold 32-bit float samples"},
      {"OutputMissingDirectory", {"{in}", "{dir}/absent/out.wav"}, "No such file or directory"},
      {"OutputIsDirectory", {"{in}", "{dir}/folder.wav"}, "it is a directory"},
      {"OutputIsDirectoryWithoutExtension", {"{in}", "{dir}/folder"}, "cannot write '{dir}/folder': it is a directory"},
      {"ChartMissingDirectory", {"--plot", "{dir}/absent/chart.svg", "{out}"}, "cannot write"},
      {"OutputIsChart",
       {"--plot", "{dir}/c.svg", "{dir}/c.svg"},
       "OUTPUT and the --plot chart are the same file",
       kUsage},
      {"OutputIsChartByAnotherName",
       {"--plot", "{dir}/./c.svg", "{dir}/c.svg"},
       "OUTPUT and the --plot chart are",
       kUsage},
      {"OutputIsInput", {"{in}", "{dir}/../{base}/in.wav"}, "INPUT and OUTPUT are the same file", kUsage},
      {"ChartIsInput",
       {"--plot", "{dir}/c.svg", "{dir}/c.svg", "{out}"},
       "INPUT and the --plot chart are the same file",
       kUsage},
      {"ChartNotSvg", {"--plot", "{in}", "{out}"}, "--plot needs a chart name ending in .svg, got '{in}'", kUsage},
      {"ChartOnlyExtension", {"--plot", "{dir}/.svg", "{out}"}, "--plot needs a chart name ending in .svg", kUsage},
      {"VstModuleMissing",
       {"--plugin", "{dir}/absent.so", "{out}"},
       "cannot load the VST plug-in '{dir}/absent.so': No such file or directory"},
      {"VstModuleNotLoadable", {"--plugin", "{text}", "{out}"}, "cannot load the VST plug-in '{text}'"},
      {"VstModuleWithoutEntry", {"--plugin", "{noentry}", "{out}"}, "is not a VST plug-in: it has no VSTPluginMain"},
      {"VstEntryReturnsNull", {"--plugin", "{nullentry}", "{out}"}, "made no instance"},
      {"VstNoDoubleCallAskedFor",
       {"--plugin", "{half}", "--precision", "double", "{in}", "{out}"},
       "has no double-precision processing; use --precision float"},
      {"VstModuleNotStereo",
       {"--plugin", "{six}", "{in}", "{out}"},
       "has 6 inputs and 6 outputs; mavrel-render drives stereo effects only"},
      {"AuTooManyChannels", {"--format", "au", "{many}", "{out}"}, "has 65 channels; at most 64"},
      {"VstModuleCrashes", {"--plugin", "{crash}", "{in}", "{out}"}, "crashed (a fault in the module?)", 128 + SIGSEGV},
      // A module that ends the process itself, whatever the status it gives.
      {"VstModuleExits", {"--plugin", "{exit}", "{in}", "{out}"}, "the module ended the program"},
      {"VstModuleExitsWithSuccess", {"--plugin", "{exit0}", "{in}", "{out}"}, "the module ended the program"},
      {"VstModuleQuickExits", {"--plugin", "{quickexit}", "{in}", "{out}"}, "the module ended the program"},
      {"VstModuleExitsMeasuringChart",
       {"--plugin", "{exit0}", "--plot", "{dir}/chart.svg"},
       "the module ended the program"},
      {"VstModuleWithoutEntryForChart", {"--plugin", "{noentry}", "--plot", "{dir}/chart.svg"}, "is not a VST plug-in"},
#if MAVREL_HAVE_AU_HOSTING
      {"AuModuleMissing",
       {"--format", "au", "--plugin", "{dir}/absent.so", "{out}"},
       "cannot load the Audio Unit module '{dir}/absent.so': No such file or directory"},
      {"AuModuleWithoutEntry",
       {"--format", "au", "--plugin", "{noentry}", "{out}"},
       "is not an Audio Unit module: it has no MavrelEntry"},
      {"AuEntryRefusesOpen", {"--format", "au", "--plugin", "{nullentry}", "{out}"}, "made no instance"},
#else
      {"AuNotInThisBuild", {"--format", "au", "{out}"}, "--format au is not available in this build"},
#endif
    };
    return cases;
}

// Works on a by-value copy, so the shared table keeps its placeholders for the next case. A name
// missing from the list stays in the text as written, so a new placeholder needs an entry here
// before a row can use it.
std::string expand(std::string text, const ScratchDir& dir) {
    // The braces are part of the key, which keeps {exit} from matching inside {exit0}. The {base}
    // entry is what follows the last slash of the scratch path: for /tmp/abc it is abc, and
    // {dir}/../{base}/in.wav becomes /tmp/abc/../abc/in.wav, another name for the same file.
    const std::pair<const char*, std::string> names[] = {
        {"{dir}", dir.path()},
        {"{in}", dir.file("in.wav")},
        {"{out}", dir.file("out.wav")},
        {"{text}", dir.file("notes.wav")},
        {"{sun}", dir.file("in.au")},
        {"{u8}", dir.file("u8.wav")},
        {"{three}", dir.file("three.wav")},
        {"{noentry}", MAVREL_FIXTURE_NO_ENTRY},
        {"{nullentry}", MAVREL_FIXTURE_NULL_ENTRY},
        {"{half}", MAVREL_FIXTURE_HALF_FLOAT_ONLY},
        {"{crash}", MAVREL_FIXTURE_CRASHING},
        {"{six}", MAVREL_FIXTURE_SIX_CHANNELS},
        {"{many}", dir.file("many.wav")},
        {"{mpegwav}", dir.file("mpeg.wav")},
        {"{mpegaiff}", dir.file("mpeg.aiff")},
        {"{exit}", MAVREL_FIXTURE_EXITING},
        {"{exit0}", MAVREL_FIXTURE_EXITING_WITH_SUCCESS},
        {"{quickexit}", MAVREL_FIXTURE_QUICK_EXITING},
        {"{rate0}", dir.file("rate0.wav")},
        {"{rate4g}", dir.file("rate4g.wav")},
        {"{big}", dir.file("big.wav")},
        {"{base}", dir.path().substr(dir.path().rfind('/') + 1)},
    };
    for (const auto& [key, value] : names) {
        // The search starts again at the front after a replacement, so repeated keys are all
        // handled. It ends because the inserted text does not hold the key itself; a value that
        // did would keep the loop going.
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, std::string(key).size(), value);
    }
    return text;
}

class RenderErrors : public testing::TestWithParam<BadCase> {};

TEST_P(RenderErrors, OneLineNonZeroExitNoOutput) {
    ScratchDir dir;
    // The float subtype matters: OutputFlacFloat passes no --subtype and expects the tool to
    // refuse FLAC because the input's 32-bit float would be kept.
    writeAudio(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(2000, 2, 1));
    writeAudio(dir.file("in.au"), SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, 44100, testSignal(500, 2, 2));
    writeAudio(dir.file("u8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 44100, testSignal(500, 2, 3));
    writeAudio(dir.file("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100, testSignal(500, 3, 4));
    writeAudio(dir.file("many.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 65, 44100, testSignal(10, 65, 5));
    writeAudio(dir.file("mpeg.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, testSignal(220, 1, 6));
    writeAudio(dir.file("mpeg.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 22050, testSignal(220, 1, 7));
    for (const char* name : {"mpeg.wav", "mpeg.aiff"}) {
        std::fstream file(dir.file(name), std::ios::in | std::ios::out | std::ios::binary);
        file.write("\xff\xff", 2);  // an MPEG frame sync in place of "RI" / "FO"
    }
    // The .wav name holds plain text, so the refusal has to come from the content.
    // VstModuleNotLoadable also passes this file as a plug-in.
    std::ofstream(dir.file("notes.wav")) << "not audio\n";
    // The canonical 44-byte header libsndfile writes for 16-bit stereo: the
    // rate at byte 24, the sizes at 4 and 40.
    auto patch = [&](const char* name, std::streamoff at, std::uint32_t value) {
        std::fstream file(dir.file(name), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(at);
        // WAV fields are little-endian, and shifting gives that order on any host: 4000000000 is
        // 0xEE6B2800 and is written as 00 28 6B EE.
        const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 24)};
        file.write(bytes, 4);
    };
    for (const char* name : {"rate0.wav", "rate4g.wav", "big.wav"}) {
        writeAudio(dir.file(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(100, 2, 8));
    }
    patch("rate0.wav", 24, 0);
    patch("rate4g.wav", 24, 4000000000u);
    // A frame is two 16-bit samples, 4 bytes, which makes 1200000000 bytes and still fits 32 bits.
    // The input thus stays within what a WAV header can state; it is the output, at 16 bytes a
    // frame, that passes the limit.
    constexpr std::uint32_t kBigData = 300000000u * 4;
    // The RIFF size leaves out the 8 bytes of its own tag and size field, so it is the data plus
    // 44 - 8 = 36 header bytes.
    patch("big.wav", 4, kBigData + 36);
    patch("big.wav", 40, kBigData);
    // Lengthens the file to the 1200000044 bytes its header announces; the added part reads as
    // zeros. On failure AiffPast4GiB would run on the wrong input, so the test stops.
    ASSERT_EQ(truncate(dir.file("big.wav").c_str(), 44 + static_cast<off_t>(kBigData)), 0);
    mkdir(dir.file("folder.wav").c_str(), 0777);
    // The name without an extension checks an order in the tool: {dir}/folder must be reported as
    // a directory, while {dir}/out, which does not exist, gets the message about the unknown
    // output format.
    mkdir(dir.file("folder").c_str(), 0777);
    const std::vector<std::string> before = dir.entries();

    std::vector<std::string> args;
    for (const auto& a : GetParam().args) args.push_back(expand(a, dir));
    const ToolRun run = runTool(args);

    // A crash is expected as 128 plus the signal number, 139 where SIGSEGV is 11, the way shells
    // report it.
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.err.find("mavrel-render: "), 0u) << run.err;
    // The first newline has to be the last character, which makes it exactly one finished line.
    // For empty output both sides are npos and compare equal, so it is the prefix check above that
    // demands some text.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_NE(run.err.find(expand(GetParam().message, dir)), std::string::npos) << run.err;
    EXPECT_EQ(dir.entries(), before) << "an output or a temporary was left behind";
}

// The row's name replaces googletest's running number, giving names such as
// Tool/RenderErrors.OneLineNonZeroExitNoOutput/FreqText that stay the same when rows are added or
// moved.
INSTANTIATE_TEST_SUITE_P(Tool, RenderErrors, testing::ValuesIn(badCases()),
                         [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mavrel::test

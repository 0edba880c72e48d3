// Many inputs in one run (--output-dir): every output is byte for byte the
// single-file render of its input, in every module kind, with and without
// --seed; a damaged file, a crashing module or a module that ends the program
// fails its file alone and leaves nothing of it; the JSON report has one
// object per input, in the inputs' order; --param follows the parameter
// table.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "tool_runner.h"
#include "tools/render/options.h"

namespace mavrel::test {
namespace {

// One row describes a file to write and also the frames, rate and channels its report must show.
// format is a libsndfile container and sample format combined.
struct InputFile {
    const char* name;
    int format;  // 0: a damaged file
    int channels;
    int rate;
    int frames;
};

// One of each container and sample format, mono and stereo, and a file whose
// header breaks off.
const InputFile kFolder[] = {
    {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 3000},
    {"b.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 48000, 5000},
    {"c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 22050, 4000},
    {"d.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 44100, 2500},
    {"e.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 96000, 6000},
    {"f.wav", 0, 0, 0, 0},
};

// Puts "-m" before the first dot, so "a.wav" becomes "a-m.wav"; this has to match the --suffix
// given in RenderMany. f must be an element of kFolder itself, not a copy, since its index comes
// from pointer subtraction. The static strings keep the returned pointers valid after the call.
const char* outputName(const InputFile& f) {
    static std::string names[std::size(kFolder)];
    const std::string base = f.name;
    const std::size_t dot = base.find('.');
    names[&f - kFolder] = base.substr(0, dot) + "-m" + base.substr(dot);
    return names[&f - kFolder].c_str();
}

// The folder sub must already exist. Readable files take seeds 1 to 5 in table order, so no two
// hold the same signal.
void writeFolder(const ScratchDir& dir, const std::string& sub) {
    unsigned seed = 1;
    for (const InputFile& f : kFolder) {
        const std::string path = dir.file(sub + "/" + f.name);
        if (f.format == 0) {
            // The length is given because the literal holds zero bytes, at which a plain C string
            // would end. The 20 bytes stop at "junk", which stands where the size of the fmt chunk
            // belongs.
            std::ofstream(path, std::ios::binary) << std::string("RIFF\x10\0\0\0WAVEfmt junk", 20);
        } else {
            writeAudio(path, f.format, f.channels, f.rate, testSignal(f.frames, f.channels, seed++));
        }
    }
}

// Names in a folder, sorted.
std::vector<std::string> entriesOf(const std::string& path) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just like an empty folder.
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A newline at the end adds no empty last line, so "a\nb\n" gives two entries and the counts
// checked below are counts of printed lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The VST module is taken as built in any configuration; the other kinds join when the build
// defines their macro, so the suite grows with what was built.
std::vector<std::string> formatsBuilt() {
    std::vector<std::string> formats = {"vst"};
#ifdef MAVREL_LV2_BUNDLE
    formats.push_back("lv2");
#endif
#ifdef MAVREL_CLAP_PLUGIN
    formats.push_back("clap");
#endif
#ifdef MAVREL_VST3_PLUGIN
    formats.push_back("vst3");
#endif
#ifdef MAVREL_HAVE_AU_HOSTING
    formats.push_back("au");
#endif
    return formats;
}

// The seed arguments are appended unchanged to both the batch and the single-file command lines,
// so an empty list simply leaves the option out of both.
struct BatchCase {
    std::string format;
    std::vector<std::string> seed;  // {} or {"--seed", N}
};

// GoogleTest finds this by its name and parameter types and uses it to print the case instead of
// raw bytes.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.format << (c.seed.empty() ? "" : " seeded"); }

class RenderMany : public ::testing::TestWithParam<BatchCase> {};

// Renders the folder in one run with three jobs, then each readable input alone into a second
// folder, and compares the two files' bytes. The batch sets the parameter by --param and the
// single run by --freq, so the comparison also holds the two options to the same value.
TEST_P(RenderMany, EachOutputIsItsSingleFileRender) {
    const BatchCase& c = GetParam();
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("in").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    writeFolder(dir, "in");
    std::vector<std::string> args = {"--format",     c.format,       "--param",
                                     "Freq=0.3",     "--jobs",       "3",
                                     "--suffix",     "-m",           "--json=" + dir.file("report.json"),
                                     "--output-dir", dir.file("out")};
    args.insert(args.end(), c.seed.begin(), c.seed.end());
    for (const InputFile& f : kFolder) args.push_back(dir.file(std::string("in/") + f.name));
    const ToolRun run = runTool(args);

    // The damaged file fails alone, in one line; then the count.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<std::string> err = lines(run.err);
    ASSERT_EQ(err.size(), 2u) << run.err;
    EXPECT_NE(err[0].find("f.wav"), std::string::npos) << err[0];
    EXPECT_EQ(err[1], "mavrel-render: 5 of 6 files rendered into " + dir.file("out") + ", 1 failed");
    EXPECT_EQ(run.out, "");

    std::vector<std::string> expectedEntries;
    for (const InputFile& f : kFolder) {
        if (f.format != 0) expectedEntries.push_back(outputName(f));
    }
    // entriesOf returns sorted names, so the expected list is sorted too and the order of kFolder
    // does not matter.
    std::sort(expectedEntries.begin(), expectedEntries.end());
    // The single renders go to a folder of their own, so the listing of "out" shows what the batch
    // left there and nothing else.
    ScratchDir singles;
    EXPECT_EQ(entriesOf(dir.file("out")), expectedEntries) << "nothing but the finished outputs";
    for (const InputFile& f : kFolder) {
        if (f.format == 0) continue;
        std::vector<std::string> single = {"--format", c.format, "--freq", "0.3"};
        single.insert(single.end(), c.seed.begin(), c.seed.end());
        single.push_back(dir.file(std::string("in/") + f.name));
        single.push_back(singles.file(outputName(f)));
        const ToolRun alone = runTool(single);
        ASSERT_EQ(alone.exitCode, 0) << alone.err;
        EXPECT_EQ(fileBytes(dir.file(std::string("out/") + outputName(f))), fileBytes(singles.file(outputName(f))))
            << f.name;
    }

    // One object per input, in the order given.
    const std::vector<std::string> report = lines(fileBytes(dir.file("report.json")));
    // Must stop the test on a mismatch, since the loop uses the report's index to look up kFolder.
    ASSERT_EQ(report.size(), std::size(kFolder));
    for (std::size_t i = 0; i < report.size(); ++i) {
        const InputFile& f = kFolder[i];
        const nlohmann::json j = nlohmann::json::parse(report[i]);
        EXPECT_EQ(j.at("input"), dir.file(std::string("in/") + f.name));
        // A failed input still takes its place in the report, with an error that names the file;
        // the fields of a finished render are not looked for.
        if (f.format == 0) {
            EXPECT_NE(j.at("error").get<std::string>().find("f.wav"), std::string::npos);
            continue;
        }
        EXPECT_EQ(j.at("output"), dir.file(std::string("out/") + outputName(f)));
        EXPECT_EQ(j.at("frames"), f.frames);
        EXPECT_EQ(j.at("rate"), f.rate);
        EXPECT_EQ(j.at("channels"), f.channels);
        // Compared as a double, so the report has to give the decimal 0.3. The float nearest to
        // 0.3, widened to double, is about 0.300000012 and would not be equal.
        EXPECT_EQ(j.at("freq"), 0.3);
        EXPECT_EQ(j.at("parameters").at("Freq"), 0.3);
        EXPECT_EQ(j.at("block"), 512);
        // The mask leaves the sample format without the container. Of the folder, d.wav alone
        // holds doubles, so it is reported as "double" in the kinds other than lv2 and au, while
        // the 24-bit b.aiff and the float e.wav are "float" everywhere.
        EXPECT_EQ(j.at("precision"),
                  (f.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE && c.format != "lv2" && c.format != "au"
                      ? "double"
                      : "float");
        EXPECT_FALSE(j.contains("error"));
        for (const char* side : {"in", "out"}) {
            // The root mean square of a signal cannot exceed its peak, so this order holds
            // whatever the module does to the samples. The test signal is also expected to stay
            // finite and unclipped on both sides.
            const nlohmann::json& levels = j.at(side);
            EXPECT_GT(levels.at("peak").get<double>(), 0.0) << side;
            EXPECT_GT(levels.at("rms").get<double>(), 0.0) << side;
            EXPECT_LE(levels.at("rms").get<double>(), levels.at("peak").get<double>()) << side;
            EXPECT_EQ(levels.at("nonFinite"), 0) << side;
            EXPECT_EQ(levels.at("clipped"), 0) << side;
        }
        EXPECT_GE(j.at("seconds").get<double>(), 0.0);
    }
}

// Two cases for each built kind, without and with a seed; a build with VST alone runs two.
std::vector<BatchCase> batchCases() {
    std::vector<BatchCase> cases;
    for (const std::string& format : formatsBuilt()) {
        cases.push_back({format, {}});
        cases.push_back({format, {"--seed", "77"}});
    }
    return cases;
}

// The generated names, such as "vst" and "vstSeeded", have to be unique and made of letters,
// digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Tool, RenderMany, ::testing::ValuesIn(batchCases()),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                             return info.param.format + (info.param.seed.empty() ? "" : "Seeded");
                         });

// A module that faults or ends the program takes down its worker, and with it
// only the file in hand; the next worker goes on with the rest.
TEST(RenderManyModules, ModuleFailuresStayWithTheirFile) {
    // failed is the number of inputs expected to fail out of three, and it also selects which
    // checks below apply.
    struct Case {
        const char* module;
        int longFrames;  // the crashing one faults in its 100th call: only a long file reaches it
        const char* reason;
        std::size_t failed;
    };
    // With the default block of 512, the long file takes 120 calls and so reaches the 100th, while
    // a short one of 1000 frames ends after two. The exiting module needs no long file, as it
    // fails all three inputs.
    const Case cases[] = {
        {MAVREL_FIXTURE_CRASHING_LATER, 512 * 120, "the module crashed on it (SIGSEGV); no output written", 1},
        {MAVREL_FIXTURE_EXITING, 512 * 2, "the module ended the program while rendering it; no output written", 3},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        writeAudio(dir.file("short1.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(1000, 2, 1));
        writeAudio(dir.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(c.longFrames, 2, 2));
        writeAudio(dir.file("short2.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(1000, 2, 3));
        ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
        // One job takes the files in turn, so short2.wav comes after the failure and its output
        // shows that the run went on.
        const ToolRun run = runTool({"--plugin", c.module, "--jobs", "1", "--output-dir", dir.file("out"),
                                     dir.file("short1.wav"), dir.file("long.wav"), dir.file("short2.wav")});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::vector<std::string> err = lines(run.err);
        // One line for each failed file and one for the final count.
        ASSERT_EQ(err.size(), c.failed + 1) << run.err;
        // When long.wav fails alone its line comes first; when all three fail, it follows the line
        // of short1.wav.
        EXPECT_EQ(err[c.failed == 1 ? 0 : 1], "mavrel-render: '" + dir.file("long.wav") + "': " + c.reason);
        const std::vector<std::string> left = entriesOf(dir.file("out"));
        if (c.failed == 1) {
            EXPECT_EQ(left, (std::vector<std::string>{"short1.wav", "short2.wav"}));
        } else {
            // GoogleTest evaluates the streamed message only when the check fails, so front() is
            // not called on an empty list.
            EXPECT_TRUE(left.empty()) << left.front();
        }
    }
}

// On a terminal one progress line stands, redrawn in place; a failed file's
// line and the final count each take it away first, so none is left.
TEST(RenderManyModules, OneProgressLineOnATerminal) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("in").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    writeFolder(dir, "in");
    // There is no --suffix here, so the outputs keep their inputs' names in a separate folder.
    std::vector<std::string> args = {"--jobs", "2", "--output-dir", dir.file("out")};
    for (const InputFile& f : kFolder) args.push_back(dir.file(std::string("in/") + f.name));
    const ToolRun run = runToolOnTerminal(args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Carriage return, then the escape sequence that erases from the cursor to the end of the
    // line.
    const std::string clear = "\r\033[K";
    // The first draw shows however many files the workers finished before it.
    const std::regex drawn(
        "\rmavrel-render: [0-5] of 6 files, 0\\.0 of 0\\.0 M frames(, [0-9]+:[0-9]{2} left)?\033\\[K");
    // The readable inputs add up to 20500 frames, about 0.02 million, so both frame figures round
    // to 0.0. The time left is optional in the pattern.
    EXPECT_TRUE(std::regex_search(run.err, drawn)) << run.err;
    // The terminal ends each line with "\r\n".
    std::vector<std::string> shown;
    // Splits at "\r\n" and not at a lone "\r", so redraws of the progress line stay within the
    // text of the line that follows them. A last piece without a line end is kept too.
    for (std::size_t from = 0, end; from < run.err.size(); from = end + 2) {
        end = run.err.find("\r\n", from);
        if (end == std::string::npos) end = run.err.size();
        shown.push_back(run.err.substr(from, end - from));
    }
    ASSERT_EQ(shown.size(), 2u) << run.err;
    // Each line starts where the progress line was taken away.
    const std::string failed = "mavrel-render: cannot read '" + dir.file("in/f.wav") + "'";
    ASSERT_GE(shown[0].size(), clear.size() + failed.size()) << shown[0];
    // The last clear sequence marks where the failure message begins; whatever was drawn and
    // erased earlier in this piece is skipped.
    EXPECT_EQ(shown[0].substr(shown[0].rfind(clear) + clear.size(), failed.size()), failed) << shown[0];
    const std::string count = "mavrel-render: 5 of 6 files rendered into " + dir.file("out") + ", 1 failed";
    // The clear sequence is there only if a progress line was standing when the count was printed,
    // which depends on the workers' timing, so both forms pass.
    EXPECT_TRUE(shown[1] == count || shown[1] == clear + count) << shown[1];
}

TEST(RenderManyOptions, SingleFileReportGoesToStandardOutputAndTheSummaryToStandardError) {
    ScratchDir dir;
    writeAudio(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, testSignal(2000, 2, 4));
    // The parameter is given in lower case, yet the summary checked below shows it as "Freq", the
    // spelling of the table.
    const ToolRun run = runTool({"--json", "--param", "freq=0.25", dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> out = lines(run.out);
    // Standard output must hold the report's line and nothing more, so that it can be parsed as it
    // is.
    ASSERT_EQ(out.size(), 1u) << run.out;
    const nlohmann::json j = nlohmann::json::parse(out[0]);
    EXPECT_EQ(j.at("output"), dir.file("out.wav"));
    EXPECT_EQ(j.at("frames"), 2000);
    EXPECT_EQ(j.at("freq"), 0.25);
    // No --subtype was given, so the output keeps the 24-bit samples of its input.
    EXPECT_EQ(j.at("subtype"), "pcm24");
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the line.
    EXPECT_EQ(run.err.rfind("mavrel-render: wrote " + dir.file("out.wav") + "\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Freq 0.25"), std::string::npos) << run.err;
}

TEST(RenderManyOptions, BadCommandLinesAreRefusedBeforeAnyWork) {
    ScratchDir dir;
    writeAudio(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(100, 2, 1));
    // A second a.wav in another folder gives two inputs the same output name, which one of the
    // cases below needs.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    writeAudio(dir.file("sub/a.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(100, 2, 1));
    const std::string a = dir.file("a.wav"), out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--suffix", "-x", a, "o.wav"}, "--suffix needs --output-dir"},
        {{"--jobs", "2", a, "o.wav"}, "--jobs needs --output-dir"},
        {{"--jobs", "0", "--output-dir", out, a}, "--jobs must be a whole number from 1 to 1024, got '0'"},
        {{"--output-dir", out, "-"}, "standard input cannot be one of many inputs (name the files)"},
        {{"--output-dir", out, "--plot", "c.svg", a}, "--plot cannot be combined with --output-dir"},
        {{"--output-dir", out}, "no INPUT given for --output-dir (see --help)"},
        {{"--output-dir", out, a, dir.file("sub/a.wav")},
         "'" + a + "' and '" + dir.file("sub/a.wav") + "' would both be written to '" + out + "/a.wav' (see --suffix)"},
        {{"--output-dir", dir.path(), a},
         "'" + dir.path() + "/a.wav' is an input; it would be replaced (see --suffix)"},
        {{"--json", a, "-"}, "--json and the audio cannot both go to standard output (use --json=FILE)"},
        {{"--param", "Frequency=0.3", a, "o.wav"}, "--param: no parameter 'Frequency' (there is Freq)"},
        {{"--param", "Freq", a, "o.wav"}, "--param needs NAME=VALUE, got 'Freq'"},
        {{"--param", "freq=1.5", a, "o.wav"}, "--param Freq must be between 0 and 1, got '1.5'"},
        {{"--extension", "mp3", "--output-dir", out, a}, "--extension must be wav, aif, aiff or flac, got 'mp3'"},
    };
    // Standard error has to equal the one message exactly, so a second complaint or a usage text
    // would fail the case. Exit code 2 marks a bad command line.
    for (const auto& [args, message] : cases) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 2) << message;
        EXPECT_EQ(run.err, "mavrel-render: " + message + "\n");
    }
    // Many of the cases name this folder, so it would show any output written before the refusal.
    EXPECT_TRUE(entriesOf(out).empty());
    // A folder that does not exist is a failure of the run and not of the command line's form, so
    // the code is 1 and not 2.
    const ToolRun missing = runTool({"--output-dir", dir.file("nowhere"), a});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "mavrel-render: --output-dir '" + dir.file("nowhere") + "' is not a folder\n");
}

// --extension names every output's type; an input whose name gives none the
// tool writes fails alone unless it does.
TEST(RenderManyOptions, ExtensionGivesTheOutputsTheirType) {
    ScratchDir dir;
    writeAudio(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(700, 2, 1));
    // An AIFF file without an extension: its content can be read, but its name says nothing about
    // the output's type.
    writeAudio(dir.file("take"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 44100, testSignal(700, 1, 2));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    // Exit code 1 comes from "take" alone; a.wav has a name the tool can use.
    const ToolRun keep = runTool({"--output-dir", dir.file("out"), dir.file("a.wav"), dir.file("take")});
    EXPECT_EQ(keep.exitCode, 1);
    EXPECT_EQ(lines(keep.err).front(), "mavrel-render: '" + dir.file("take") +
                                           "': cannot tell the output format from its name (use --extension wav, "
                                           "aiff or flac)");
    const ToolRun flac = runTool({"--extension", "flac", "--output-dir", dir.file("out"), dir.file("take")});
    ASSERT_EQ(flac.exitCode, 0) << flac.err;
    // The extension changes the container and is added to the bare name, while the 16-bit sample
    // format still comes from the input.
    EXPECT_EQ(readAudio(dir.file("out/take.flac")).info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

// Both options, and either case of the name, must end in the same table entry. 0.125 is a power of
// two and exact as a float, so plain equality is enough.
TEST(RenderManyOptions, ParamAndFreqSetTheTableRow) {
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"mavrel-render", "--param", "Freq=0.125", "o.wav"},
          std::vector<const char*>{"mavrel-render", "--param", "freq=0.125", "o.wav"},
          std::vector<const char*>{"mavrel-render", "--freq", "0.125", "o.wav"}}) {
        render::Options options;
        std::string error;
        ASSERT_TRUE(render::parseOptions(static_cast<int>(args.size()), args.data(), options, error)) << error;
        EXPECT_EQ(options.parameters[render::freqRow().id], 0.125f);
    }
}

}  // namespace
}  // namespace mavrel::test

// mavrel-render's output is exactly what the module gives through the
// conformance host for the same input, seed and block size; the file's sample
// format picks the processing call; mono goes through as the same signal on
// both sides and comes back mono.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/channel_kernel.h"
#include "engine/noise.h"

#include "audio_fixtures.h"
#include "reference_host.h"
#include "tool_runner.h"
#include "tools/render/default_signal.h"

namespace mavrel::test {
namespace {

// Renders audio with mavrel-render and checks the samples it writes bit for bit. In most tests the
// expected samples take a second route: the input is split into channels, run through a reference
// host with the same Freq and block size, then written and read back through libsndfile in the
// format the tool chose. Two tests work them out directly, one with the engine's kernel functions
// and one by halving the input. Tests that pass --seed give the same value to their reference,
// since the noise depends on it.
constexpr unsigned kSeed = 20240611;
// The same value appears as the text 0.3 in the tool's arguments; the two have to be changed
// together.
constexpr float kFreq = 0.3f;

struct ExactCase {
    const char* name;
    int format;  // input container and subtype
    int channels;
    int rate;
    int block;
    std::vector<std::string> extra;  // further options
    bool doubleCall;                 // the processing call the tool must use
    const char* outName;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ExactCase>& exactCases() {
    // By default a 64-bit float input selects the double call and the other subtypes here the
    // float call; the two --precision rows turn that round. With 6000 frames, blocks of 512 leave
    // a last one of 368, 777 one of 561 and 4096 one of 1904, while 300 divides evenly.
    static const std::vector<ExactCase> cases = {
        {"WavFloatStereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 512, {}, false, "out.wav"},
        {"WavFloatToDouble", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 512, {"--subtype", "double"}, false, "out.wav"},
        {"WavDoubleStereo", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 48000, 300, {}, true, "out.wav"},
        {"AiffPcm24Stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 96000, 1, {}, false, "out.aiff"},
        {"WavPcm32Mono", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 44100, 4096, {}, false, "out.wav"},
        {"FlacPcm16Mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, 64, {}, false, "out.flac"},
        {"WavDoubleMono", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 44100, 777, {}, true, "out.wav"},
        {"FloatForcedDouble",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         2,
         44100,
         512,
         {"--precision", "double", "--subtype", "double"},
         true,
         "out.wav"},
        {"DoubleForcedFloatToPcm16",
         SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
         2,
         44100,
         512,
         {"--precision", "float", "--subtype", "pcm16"},
         false,
         "out.wav"},
        {"Pcm16ToFloatAiff", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 256, {"--subtype", "float"}, false, "out.aif"},
    };
    return cases;
}

// Samples written through libsndfile in the format the tool wrote and read
// back, so they went through the same conversions as the tool's output.
template <typename T>
AudioData throughFile(const ScratchDir& dir, SF_INFO info, const std::vector<T>& interleaved) {
    // The info was filled in when the tool's file was read, so it carries that file's frame count.
    // It is cleared in this by-value copy, as libsndfile counts the frames itself while writing.
    info.frames = 0;
    const std::string path = dir.file("expected.data");
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // Without clipping, libsndfile lets samples beyond full scale wrap round when it converts to
    // integers, and a 16-bit expected file would flip sign where it should saturate.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / info.channels;
    if constexpr (std::is_same_v<T, float>) sf_writef_float(file, interleaved.data(), frames);
    else sf_writef_double(file, interleaved.data(), frames);
    // Closing completes the header and flushes the data, so it has to come before the file is read
    // back.
    sf_close(file);
    return readAudio(path);
}

// What the conformance host gives for the file's samples, as the tool would
// have written it.
template <typename T>
AudioData expectedOutput(const ScratchDir& dir, const AudioData& input, const SF_INFO& outInfo, int block) {
    const int ch = input.info.channels;
    const std::size_t frames = static_cast<std::size_t>(input.info.frames);
    const auto& samples = [&]() -> const std::vector<T>& {
        if constexpr (std::is_same_v<T, float>) return input.asFloat;
        else return input.asDouble;
    }();
    std::vector<T> left(frames), right(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        left[f] = samples[f * ch];
        // For mono, ch - 1 is 0 and the right side repeats the left. For stereo frame 5, left is
        // sample 10 and right is sample 11.
        right[f] = samples[f * ch + (ch - 1)];
    }
    std::string error;
    // The host replaces left and right with its output in place; the loop below reads the results
    // from them, and for mono it drops the right one.
    EXPECT_TRUE(vstReference(MAVREL_VST_PLUGIN, kSeed, input.info.samplerate, kFreq, block, left, right, error))
        << error;
    std::vector<T> out(frames * ch);
    for (std::size_t f = 0; f < frames; ++f) {
        out[f * ch] = left[f];
        if (ch == 2) out[f * ch + 1] = right[f];
    }
    return throughFile(dir, outInfo, out);
}

// Compares bytes, not values, so 0.0 and -0.0 differ and equal NaN patterns match. The size test
// comes first and keeps memcmp within both vectors; two empty vectors count as equal.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class RenderExact : public testing::TestWithParam<ExactCase> {};

TEST_P(RenderExact, MatchesConformanceHostBitForBit) {
    const ExactCase& c = GetParam();
    ScratchDir dir;
    const std::string in = dir.file("in.data"), out = dir.file(c.outName);
    writeAudio(in, c.format, c.channels, c.rate, testSignal(6000, c.channels, 7));

    std::vector<std::string> args = {"--seed",  std::to_string(kSeed),  "--freq", "0.3",
                                     "--block", std::to_string(c.block)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(in);
    args.push_back(out);
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The reference starts from the file, not from testSignal(), because writing has already
    // converted the samples to the file's subtype and those are the values the tool sees.
    const AudioData input = readAudio(in);
    const AudioData rendered = readAudio(out);
    EXPECT_EQ(rendered.info.channels, c.channels);
    EXPECT_EQ(rendered.info.samplerate, c.rate);
    EXPECT_EQ(rendered.info.frames, input.info.frames);
    const bool subtypeGiven = std::find(c.extra.begin(), c.extra.end(), "--subtype") != c.extra.end();
    if (!subtypeGiven) {
        EXPECT_EQ(rendered.info.format & SF_FORMAT_SUBMASK, c.format & SF_FORMAT_SUBMASK) << "subtype not kept";
    }

    const AudioData expected = c.doubleCall ? expectedOutput<double>(dir, input, rendered.info, c.block)
                                            : expectedOutput<float>(dir, input, rendered.info, c.block);
    EXPECT_TRUE(sameBits(rendered.asDouble, expected.asDouble));
    // A double-precision file shows which call made it: the single-precision
    // call's output is float values. (Rounded to float, the two calls agree
    // almost everywhere: the dither moves only values next to a midpoint.)
    if ((rendered.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE) {
        // Rows with a 64-bit float output get here, such as WavFloatToDouble and
        // FloatForcedDouble. The unequal result shows that the comparison above can tell the two
        // calls apart.
        const AudioData other = c.doubleCall ? expectedOutput<float>(dir, input, rendered.info, c.block)
                                             : expectedOutput<double>(dir, input, rendered.info, c.block);
        EXPECT_FALSE(sameBits(rendered.asDouble, other.asDouble));
    }
}

INSTANTIATE_TEST_SUITE_P(Tool, RenderExact, testing::ValuesIn(exactCases()),
                         [](const testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// At 4000 Hz the unbounded coefficient for Freq 1 is 2.76: the lowpass is held
// at coefficient 1 instead, so the file is finite and exactly that filter.
TEST(RenderLowRate, FreqOneAt4000HzIsTheLowpassAtCoefficientOne) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    writeAudio(in, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 4000, testSignal(6000, 2, 9));
    const ToolRun run = runTool({"--seed", std::to_string(kSeed), "--freq", "1", in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const AudioData input = readAudio(in);
    const AudioData rendered = readAudio(out);
    ASSERT_EQ(rendered.asDouble.size(), input.asDouble.size());

    // Repeats by hand the start that --seed gives the tool: seed the C generator, then take a
    // noise word for channel 0 and after it one for channel 1.
    std::srand(kSeed);
    std::uint32_t words[2];
    words[0] = seedNoise();
    words[1] = seedNoise();
    ChannelState states[2];
    std::vector<double> expected(input.asDouble.size());
    for (std::size_t f = 0; f < expected.size() / 2; ++f) {
        for (int c = 0; c < 2; ++c) {
            const double x = replaceSilence(input.asDouble[2 * f + c], words[c]);
            // Freq 1 gives (1 / 2)^2 = 0.25 at 44100 Hz; scaled by 44100 / 4000 = 11.025 that is
            // 2.756, so the held value 1.0 is passed.
            expected[2 * f + c] = processSample(states[c], x, 1.0);
        }
        // Both words move on once per frame, after both channels have used them; inside the inner
        // loop they would advance twice as often and the expected bits would change.
        advanceNoisePair(words[0], words[1]);
    }
    EXPECT_TRUE(sameBits(rendered.asDouble, expected));
    // Matching bits would not reveal an output that grew without bound on both sides, so the
    // values themselves are checked. ASSERT stops at the first bad one instead of reporting
    // thousands.
    for (double y : rendered.asDouble) ASSERT_TRUE(std::isfinite(y) && std::fabs(y) < 4.0) << y;
}

// A double file asks for the double call only by default: a module without
// one gets the float call (its output, float values, in the double file).
TEST(RenderPrecision, DoubleFileThroughAFloatOnlyModuleTakesTheFloatCall) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    writeAudio(in, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 44100, testSignal(3000, 2, 3));
    // No --precision is given, which is what permits the fallback: with --precision double the
    // same module is refused, as a row in render_errors_test.cpp checks.
    const ToolRun run = runTool({"--plugin", MAVREL_FIXTURE_HALF_FLOAT_ONLY, in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("float processing"), std::string::npos) << run.out;
    const AudioData input = readAudio(in);
    const AudioData rendered = readAudio(out);
    EXPECT_EQ(rendered.info.format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    std::vector<double> expected;
    // The cast comes first because the module receives floats: the sample is rounded to float,
    // halved as a float and then widened to double for the comparison.
    for (double x : input.asDouble) expected.push_back(static_cast<float>(x) * 0.5f);
    EXPECT_TRUE(sameBits(rendered.asDouble, expected));
}

#if MAVREL_HAVE_AU_HOSTING
// The Audio Unit path: any channel count, one kernel per channel, single
// precision whatever the file holds.
struct AuCase {
    const char* name;
    int format;
    int channels;
    int rate;
    int block;
};

void PrintTo(const AuCase& c, std::ostream* os) { *os << c.name; }

class RenderAu : public testing::TestWithParam<AuCase> {};

TEST_P(RenderAu, MatchesTheUnitsOwnRunBitForBit) {
    const AuCase& c = GetParam();
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    writeAudio(in, c.format, c.channels, c.rate, testSignal(5000, c.channels, 11));
    const ToolRun run = runTool({"--format", "au", "--seed", std::to_string(kSeed), "--freq", "0.3", "--block",
                                 std::to_string(c.block), in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("(AU), Freq 0.3, float processing"), std::string::npos) << run.out;

    const AudioData input = readAudio(in);
    const AudioData rendered = readAudio(out);
    ASSERT_EQ(rendered.info.channels, c.channels);
    EXPECT_EQ(rendered.info.format, c.format);
    const std::size_t frames = static_cast<std::size_t>(input.info.frames);
    // The reference takes one vector per channel, so the interleaved file is split: with three
    // channels, frame 2 of channel 1 is sample 2 * 3 + 1 = 7.
    std::vector<std::vector<float>> channels(c.channels, std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f) {
        for (int ch = 0; ch < c.channels; ++ch) channels[ch][f] = input.asFloat[f * c.channels + ch];
    }
    std::string error;
    // Overwrites the vectors with the unit's output, so a failure ends the test before they are
    // used as expected samples.
    ASSERT_TRUE(auReference(MAVREL_AU_PLUGIN, kSeed, c.rate, kFreq, c.block, channels, error)) << error;
    std::vector<float> expected(frames * c.channels);
    for (std::size_t f = 0; f < frames; ++f) {
        for (int ch = 0; ch < c.channels; ++ch) expected[f * c.channels + ch] = channels[ch][f];
    }
    EXPECT_TRUE(sameBits(rendered.asDouble, throughFile(dir, rendered.info, expected).asDouble));
}

// With 5000 frames, blocks of 333 leave a last one of 5 frames and blocks of 512 one of 392.
INSTANTIATE_TEST_SUITE_P(Tool, RenderAu,
                         testing::Values(AuCase{"Stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 512},
                                         AuCase{"Mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 100},
                                         AuCase{"ThreeChannels", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 44100, 333},
                                         AuCase{"SixChannelsDouble", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 6, 96000, 1}),
                         [](const testing::TestParamInfo<AuCase>& info) { return std::string(info.param.name); });
#endif

// The main job: the built-in signal, rendered to a float WAV, with the
// summary on standard output.
TEST(RenderDefaultSignal, IsTheModulesOutputForTheBuiltInSignal) {
    ScratchDir dir;
    const std::string out = dir.file("demo.wav");
    const ToolRun run = runTool({"--seed", std::to_string(kSeed), "--freq", "0.3", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The three spaces after "length" are part of the match, so realigning the summary's columns
    // breaks this test.
    for (const char* part : {"wrote", "demo.wav", "length   6.000 s", "peak", "RMS", "dBFS", "real time"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " missing from:\n" << run.out;
    }
    const AudioData rendered = readAudio(out);
    EXPECT_EQ(rendered.info.channels, 2);
    EXPECT_EQ(rendered.info.samplerate, 44100);
    EXPECT_EQ(rendered.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    const std::vector<double> signal = mavrel::render::defaultSignal();
    // Filled by hand in place of a file that was read: expectedOutput<float> uses the channels,
    // rate, frame count and float samples, so asDouble can stay empty.
    AudioData input;
    input.info.channels = 2;
    input.info.samplerate = 44100;
    input.info.frames = static_cast<sf_count_t>(signal.size() / 2);
    input.asFloat.assign(signal.begin(), signal.end());
    // The command line names no --block, so 512 has to equal the block size the tool uses by
    // default.
    const AudioData expected = expectedOutput<float>(dir, input, rendered.info, 512);
    EXPECT_TRUE(sameBits(rendered.asDouble, expected.asDouble));
}

}  // namespace
}  // namespace mavrel::test

// WAV and AIFF hold their sizes in 32 bits. The sink is held to a limit of a
// few kilobytes here, so a small file shows what a file over 4 GiB meets: a
// WAV announced as larger is written as RF64 (read back whole), an AIFF is
// refused before anything is written, and an input that brings more than it
// announced stops the render at the limit. Below the limit nothing changes.
// At the real limit the announced length alone decides, so an announcement
// of 4 GiB with a few frames written shows the switch there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "tool_runner.h"
#include "tools/render/audio_file.h"

namespace mavrel::test {
namespace {

using render::AudioSink;
using render::Subtype;

constexpr std::uint64_t kLimit = 64 * 1024;
constexpr int kChannels = 2;
// 16-bit stereo: 4 bytes a frame; 20000 frames pass the limit, 2000 do not.
constexpr int kLarge = 20000;
constexpr int kSmall = 2000;

std::vector<float> samples(int frames) {
    const std::vector<double> signal = testSignal(frames, kChannels, 21);
    return std::vector<float>(signal.begin(), signal.end());
}

// Writes frames frames through a sink held to limit; false with the sink's
// message when it refuses.
bool writeThroughSink(const std::string& path, std::int64_t announced, int frames, std::string& error,
                      std::uint64_t limit = kLimit) {
    AudioSink sink;
    sink.setClassicSizeLimit(limit);
    if (!sink.open(path, kChannels, 44100, Subtype::Pcm16, announced, error)) return false;
    const std::vector<float> data = samples(frames);
    for (int done = 0; done < frames; done += 1000) {
        if (!sink.write(data.data() + done * kChannels, std::min(1000, frames - done), error)) return false;
    }
    return sink.commit(error);
}

TEST(AudioSinkLimit, WavAnnouncedPastTheLimitIsRf64AndReadsBackWhole) {
    ScratchDir dir;
    std::string error;
    ASSERT_TRUE(writeThroughSink(dir.file("big.wav"), kLarge, kLarge, error)) << error;
    EXPECT_EQ(fileBytes(dir.file("big.wav")).substr(0, 4), "RF64");
    const AudioData back = readAudio(dir.file("big.wav"));
    EXPECT_EQ(back.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    ASSERT_EQ(back.info.frames, kLarge);
    ASSERT_TRUE(writeThroughSink(dir.file("plain.wav"), kLarge, kLarge, error, render::kClassicSizeLimit)) << error;
    EXPECT_EQ(fileBytes(dir.file("plain.wav")).substr(0, 4), "RIFF");
    EXPECT_EQ(back.asInt, readAudio(dir.file("plain.wav")).asInt) << "the samples differ from a plain WAV's";
}

TEST(AudioSinkLimit, WavWithinTheLimitIsTheWavOfBefore) {
    ScratchDir dir;
    std::string error;
    ASSERT_TRUE(writeThroughSink(dir.file("small.wav"), kSmall, kSmall, error)) << error;
    ASSERT_TRUE(writeThroughSink(dir.file("unlimited.wav"), kSmall, kSmall, error, render::kClassicSizeLimit));
    const std::string bytes = fileBytes(dir.file("small.wav"));
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_TRUE(bytes == fileBytes(dir.file("unlimited.wav")));
}

TEST(AudioSinkLimit, AiffAnnouncedPastTheLimitIsRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    std::string error;
    EXPECT_FALSE(writeThroughSink(dir.file("big.aiff"), kLarge, kLarge, error));
    EXPECT_NE(error.find("pass the 4 GiB an AIFF file can hold"), std::string::npos) << error;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(AudioSinkLimit, InputLongerThanAnnouncedStopsAtTheLimit) {
    for (const char* name : {"more.wav", "more.aiff"}) {
        ScratchDir dir;
        std::string error;
        EXPECT_FALSE(writeThroughSink(dir.file(name), kSmall, kLarge, error)) << name;
        EXPECT_NE(error.find("the output would pass the 4 GiB"), std::string::npos) << error;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << name;
    }
}

// At the real limit: the length announced decides, so a few frames written
// under an announcement of 4 GiB of samples show the switch without writing
// them; 8 KiB less still fits, header and all.
TEST(AudioSinkLimit, TheRealLimitIsWhatA32BitSizeHolds) {
    constexpr std::int64_t kFourGiBOfFrames = std::int64_t{1} << 30;  // 4 bytes a frame
    struct Case {
        std::int64_t announced;
        const char* wavMagic;
        bool aiffWritten;
    };
    for (const Case& c : {Case{kFourGiBOfFrames - 2048, "RIFF", true}, Case{kFourGiBOfFrames, "RF64", false}}) {
        ScratchDir dir;
        std::string error;
        ASSERT_TRUE(writeThroughSink(dir.file("out.wav"), c.announced, 10, error, render::kClassicSizeLimit)) << error;
        EXPECT_EQ(fileBytes(dir.file("out.wav")).substr(0, 4), c.wavMagic) << c.announced;
        EXPECT_EQ(readAudio(dir.file("out.wav")).info.frames, 10) << c.announced;
        EXPECT_EQ(writeThroughSink(dir.file("out.aiff"), c.announced, 10, error, render::kClassicSizeLimit),
                  c.aiffWritten)
            << c.announced << ": " << error;
    }
}

// FLAC has no such limit: the announced length changes nothing.
TEST(AudioSinkLimit, FlacIsNotHeldToIt) {
    ScratchDir dir;
    std::string error;
    ASSERT_TRUE(writeThroughSink(dir.file("big.flac"), kLarge, kLarge, error)) << error;
    EXPECT_EQ(readAudio(dir.file("big.flac")).info.frames, kLarge);
}

}  // namespace
}  // namespace mavrel::test

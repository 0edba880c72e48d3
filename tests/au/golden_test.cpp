// Fixed renders through the built Audio Unit module, as a host drives it,
// against the digests kept in the tree (tests/golden/au_renders.txt): two
// channels, each kernel's word drawn from rand after a fixed srand (glibc's
// generator, so Linux only), at rates above and below 11025 Hz.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "golden/au_renders.h"
#include "hosting/au/au_host.h"
#include "tests/au/module_entry.h"
#include "tests/support/digest.h"
#include "tests/support/signals.h"

namespace {

using mavrel::hosting::AuInstance;
using mavrel::hosting::BufferList;

constexpr UInt32 kFrames = 6000;
// Together these come to 3965 frames, so a render of 6000 goes round once and then uses 1, 7, 64,
// 512, 1000 and 333 again, which leaves 118 frames for the last call. Changing the sizes or their
// order moves the slice boundaries within the signal.
constexpr UInt32 kSlices[] = {1, 7, 64, 512, 1000, 333, 2048};
constexpr UInt32 kMaxSlice = 2048;

// The callback reads at the cursor but never moves it. The loop in render() advances it after each
// slice, so input and output share one position.
struct Source {
    const std::vector<float>* channels[2];
    UInt32 at = 0;

    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                           AudioBufferList* data) {
        auto* self = static_cast<Source*>(refCon);
        for (UInt32 c = 0; c < 2; ++c) {
            std::memcpy(data->mBuffers[c].mData, self->channels[c]->data() + self->at, frames * sizeof(float));
        }
        return noErr;
    }
};

std::string render(mavrel::hosting::AuComponentEntry entry, double rate, float freq, unsigned seed, bool poisoned) {
    std::vector<float> left = mavrel::test::toFloat(mavrel::test::testSignal(seed, kFrames));
    std::vector<float> right = mavrel::test::toFloat(mavrel::test::testSignal(seed + 1000, kFrames));
    // With the slices above, frame 100 falls in the 512-frame slice that starts at 72, and frame
    // 3000 in the 2048-frame slice that starts at 1917. Each bad sample therefore has clean frames
    // before and after it in its own slice.
    if (poisoned) {
        left[100] = NAN;
        right[3000] = INFINITY;
    }
    OSStatus status = noErr;
    std::unique_ptr<AuInstance> unit = AuInstance::open(entry, status);
    EXPECT_TRUE(unit) << status;
    if (!unit) return {};
    const AudioStreamBasicDescription format = mavrel::hosting::floatFormat(rate, 2, false);
    EXPECT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, format), noErr);
    EXPECT_EQ(unit->setStreamFormat(kAudioUnitScope_Output, format), noErr);
    EXPECT_EQ(unit->setMaximumFramesPerSlice(kMaxSlice), noErr);
    EXPECT_EQ(unit->setParameter(0, kAudioUnitScope_Global, 0, freq), noErr);
    Source source{{&left, &right}};
    EXPECT_EQ(unit->setRenderCallback(&Source::render, &source), noErr);
    std::srand(seed);  // the kernels draw their words as initialisation resets them
    EXPECT_EQ(unit->initialize(), noErr);

    std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    for (std::size_t s = 0; source.at < kFrames; ++s) {
        const UInt32 frames = std::min(kSlices[s % std::size(kSlices)], kFrames - source.at);
        BufferList list(2);
        // Each channel is its own one-channel buffer pointing straight into the result at the
        // cursor, so the slices join up without a copy.
        for (UInt32 c = 0; c < 2; ++c) list.set(c, 1, out[c].data() + source.at, frames * sizeof(float));
        AudioUnitRenderActionFlags flags = 0;
        stamp.mSampleTime = source.at;
        EXPECT_EQ(unit->render(&flags, &stamp, 0, frames, list.get()), noErr);
        source.at += frames;
    }
    // The right channel's digest continues from the left's, so one value covers both and swapping
    // the channels would change it.
    std::uint64_t hash = mavrel::test::sampleDigest(out[0].data(), kFrames, mavrel::test::fnv1a(nullptr, 0));
    hash = mavrel::test::sampleDigest(out[1].data(), kFrames, hash);
    char name[96];
    // %g drops trailing zeros, giving names such as "au-44100-Hz-freq-0.5" and
    // "au-poisoned-44100-Hz-freq-0.5".
    std::snprintf(name, sizeof name, "au%s-%g-Hz-freq-%g", poisoned ? "-poisoned" : "", rate,
                  static_cast<double>(freq));
    return mavrel::test::digestLine(name, kFrames, hash);
}

TEST(GoldenRenders, AudioUnitModuleMatchesTheDigestsInTheTree) {
    const mavrel::hosting::AuComponentEntry entry = mavrel::test::auModuleEntry();
    ASSERT_NE(entry, nullptr);
    std::string actual;
    // Seeds run from 1 to 15 in loop order, and each also picks the input signals. Inserting a
    // rate or frequency shifts the seed, and so the digest, of every clean render after it.
    unsigned seed = 1;
    for (double rate : {4000.0, 8000.0, 11025.0, 44100.0, 96000.0}) {
        for (float freq : {0.0f, 0.5f, 1.0f}) actual += render(entry, rate, freq, seed++, false);
    }
    actual += render(entry, 44100.0, 0.5f, 99, true);
    // The sixteen lines are compared as one text, so their order counts as well as their digests.
    EXPECT_EQ(actual, std::string(kGolden_au_renders))
        << mavrel::test::goldenAdvice("tests/golden/au_renders.txt", actual);
}

}  // namespace

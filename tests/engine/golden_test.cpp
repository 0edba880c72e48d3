// Fixed renders through the stereo block processor, in single and double
// precision, with fixed noise words, against the digests kept in the tree.
// The same table is checked on every target (Linux, and Win64/Win32 under
// wine), so a change of bits fails even when all targets change alike.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/stereo_processor.h"
#include "golden/engine_renders.h"
#include "tests/support/digest.h"
#include "tests/support/signals.h"

namespace mavrel {
namespace {

using test::digestLine;
using test::fnv1a;

constexpr std::int32_t kFrames = 6000;
// Block sizes cycled through: single frames, odd sizes, and large blocks.
constexpr std::int32_t kBlocks[] = {1, 7, 64, 512, 1000, 333, 2048};

// Rates below 11025 Hz take Freq values whose coefficient is bounded to 1.
constexpr double kRates[] = {4000.0, 8000.0, 11025.0, 44100.0, 96000.0};
constexpr float kFreqs[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

template <typename Sample>
std::string render(const char* path, double rate, float freq, std::uint64_t seed, bool poisoned) {
    std::vector<Sample> left, right;
    for (double v : test::testSignal(seed, kFrames)) left.push_back(static_cast<Sample>(v));
    for (double v : test::testSignal(seed + 1000, kFrames)) right.push_back(static_cast<Sample>(v));
    if (poisoned) {  // one non-finite sample per channel: the block it is in, and no more, shows it
        left[100] = static_cast<Sample>(NAN);
        right[3000] = static_cast<Sample>(INFINITY);
    }
    StereoProcessor processor;
    processor.noiseL = 0x2545F491u;
    processor.noiseR = 0x9E3779B9u;
    std::vector<Sample> outL(kFrames), outR(kFrames);
    std::int32_t done = 0;
    for (std::size_t b = 0; done < kFrames; ++b) {
        const std::int32_t size = std::min(kBlocks[b % std::size(kBlocks)], kFrames - done);
        if constexpr (sizeof(Sample) == sizeof(float)) {
            processor.processFloat(left.data() + done, right.data() + done, outL.data() + done,
                                   outR.data() + done, size, {freq}, rate);
        } else {
            processor.processDouble(left.data() + done, right.data() + done, outL.data() + done,
                                    outR.data() + done, size, {freq}, rate);
        }
        done += size;
    }
    std::uint64_t hash = test::sampleDigest(outL.data(), outL.size(), fnv1a(nullptr, 0));
    hash = test::sampleDigest(outR.data(), outR.size(), hash);
    const std::uint32_t words[2] = {processor.noiseL, processor.noiseR};
    hash = fnv1a(words, sizeof words, hash);
    char name[96];
    std::snprintf(name, sizeof name, "%s%s-%g-Hz-freq-%g", path, poisoned ? "-poisoned" : "", rate,
                  static_cast<double>(freq));
    return digestLine(name, kFrames, hash);
}

TEST(GoldenRenders, StereoProcessorMatchesTheDigestsInTheTree) {
    std::string actual;
    std::uint64_t seed = 1;
    for (double rate : kRates) {
        for (float freq : kFreqs) {
            actual += render<float>("float", rate, freq, seed, false);
            actual += render<double>("double", rate, freq, seed, false);
            ++seed;
        }
    }
    actual += render<float>("float", 44100.0, 0.5f, 99, true);
    actual += render<double>("double", 44100.0, 0.5f, 99, true);
    EXPECT_EQ(actual, std::string(kGolden_engine_renders))
        << test::goldenAdvice("tests/golden/engine_renders.txt", actual);
}

}  // namespace
}  // namespace mavrel

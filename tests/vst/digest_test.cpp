// A fixed scenario whose result cannot depend on the platform's rand, hashed
// so that the Linux, Win64 and Win32 runs can be compared bit for bit:
//  - the plug-in's processDoubleReplacing on a signal without near-silence
//    (no sample is ever replaced by noise, so the words do not show),
//  - the engine with fixed noise words, single and double precision,
//  - the plug-in's display texts, which go through the runtime's maths.
// With --digest=FILE the lines are written to FILE.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"

namespace conformance {
namespace {

std::string line(const char* name, std::int64_t count, std::uint64_t hash) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %" PRId64 " %016" PRIx64 "\n", name, count, hash);
    return text;
}

TEST(CrossTarget, FixedScenarioDigest) {
    std::string digest;
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f};

    {  // The plug-in in double precision; an engine with other words must agree.
        auto plugin = makeInstance();
        ASSERT_TRUE(plugin);
        mavrel::StereoProcessor other;
        other.noiseL = 0x13579BDFu;
        other.noiseR = 0x2468ACE0u;
        SignalSource source(2026, false);
        Random random(1);
        std::vector<double> in0(4096), in1(4096), out0(4096), out1(4096), ref0(4096), ref1(4096);
        float freq = 0.5f;
        double rate = 44100.0;
        std::uint64_t hash = fnv1a(nullptr, 0);
        std::int64_t frames = 0;
        for (int block = 0; block < 120; ++block) {
            if (block % 7 == 3) {
                freq = static_cast<float>((random.unit() + 1.0) / 2.0);
                plugin->setParameter(0, freq);
            }
            if (block % 11 == 5) {
                const float r = rates[random.below(4)];
                plugin->setSampleRate(r);
                rate = r;
            }
            const std::int32_t size = 1 + static_cast<std::int32_t>(random.below(4096));
            source.fill(in0.data(), in1.data(), size);
            double* inputs[2] = {in0.data(), in1.data()};
            double* outputs[2] = {out0.data(), out1.data()};
            plugin->processDoubleReplacing(inputs, outputs, size);
            other.processDouble(in0.data(), in1.data(), ref0.data(), ref1.data(), size, {freq}, rate);
            ASSERT_EQ(std::memcmp(out0.data(), ref0.data(), size * sizeof(double)), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(out1.data(), ref1.data(), size * sizeof(double)), 0) << "block " << block;
            hash = fnv1a(out0.data(), size * sizeof(double), hash);
            hash = fnv1a(out1.data(), size * sizeof(double), hash);
            frames += size;
        }
        digest += line("plugin-double-replacing", frames, hash);
    }

    {  // The engine with fixed words, switching precision between blocks.
        mavrel::StereoProcessor engine;
        engine.noiseL = 0x2545F491u;
        engine.noiseR = 0x9E3779B9u;
        SignalSource source(77, true);
        Random random(2);
        std::vector<double> d0(4096), d1(4096), dout0(4096), dout1(4096);
        std::vector<float> f0(4096), f1(4096), fout0(4096), fout1(4096);
        std::uint64_t floatHash = fnv1a(nullptr, 0);
        std::uint64_t doubleHash = fnv1a(nullptr, 0);
        std::int64_t floatFrames = 0;
        std::int64_t doubleFrames = 0;
        for (int block = 0; block < 160; ++block) {
            const std::int32_t size = 1 + static_cast<std::int32_t>(random.below(4096));
            const float freq = static_cast<float>((random.unit() + 1.0) / 2.0);
            const double rate = rates[random.below(4)];
            if (block % 2 == 0) {
                source.fill(f0.data(), f1.data(), size);
                engine.processFloat(f0.data(), f1.data(), fout0.data(), fout1.data(), size, {freq}, rate);
                floatHash = fnv1a(fout0.data(), size * sizeof(float), floatHash);
                floatHash = fnv1a(fout1.data(), size * sizeof(float), floatHash);
                floatFrames += size;
            } else {
                source.fill(d0.data(), d1.data(), size);
                engine.processDouble(d0.data(), d1.data(), dout0.data(), dout1.data(), size, {freq}, rate);
                doubleHash = fnv1a(dout0.data(), size * sizeof(double), doubleHash);
                doubleHash = fnv1a(dout1.data(), size * sizeof(double), doubleHash);
                doubleFrames += size;
            }
        }
        const std::uint32_t words[2] = {engine.noiseL, engine.noiseR};
        digest += line("engine-float-fixed-words", floatFrames, floatHash);
        digest += line("engine-double-fixed-words", doubleFrames, doubleHash);
        digest += line("engine-final-words", 2, fnv1a(words, sizeof words));
    }

    {  // Display texts of the plug-in across and beyond the nominal range.
        auto plugin = makeInstance();
        ASSERT_TRUE(plugin);
        Random random(3);
        std::uint64_t hash = fnv1a(nullptr, 0);
        constexpr int kValues = 3000;
        for (int i = 0; i < kValues; ++i) {
            const double scale = i % 3 == 0 ? 1.0 : (i % 3 == 1 ? 1000.0 : 2e7);
            plugin->setParameter(0, static_cast<float>(random.unit() * scale));
            const Written w = dispatchText(*plugin, effGetParamDisplay);
            ASSERT_EQ(w.count, 9u);
            hash = fnv1a(w.bytes.data(), w.bytes.size(), hash);
        }
        digest += line("plugin-parameter-display", kValues, hash);
    }

    std::fputs(digest.c_str(), stdout);
    if (!digestPath().empty()) {
        std::ofstream file(digestPath(), std::ios::binary | std::ios::trunc);
        file << digest;
        file.close();
        ASSERT_TRUE(file.good()) << "cannot write " << digestPath();
    }
}

}  // namespace
}  // namespace conformance

// Hosts call from several threads at once: the audio thread processes while a
// UI thread and a worker set and read the parameter, chunks, program names,
// the rate and the block size. Every read must give a whole value that some
// thread wrote, and (in the ThreadSanitizer build) no access may race.

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"

namespace conformance {
namespace {

const char* const kNames[] = {"Default", "alpha", "a program name longer than the limit"};

bool knownName(const std::string& name) {
    return name == "Default" || name == "alpha" || name == std::string(kNames[2]).substr(0, 24);
}

bool knownValue(float v) { return v == 0.25f || v == 0.5f || v == 0.75f; }

// The chunk block as a host uses it: the address, then a copy of its bytes.
bool chunkHoldsAKnownValue(VstInstance& plugin) {
    void* block = nullptr;
    if (plugin.dispatch(effGetChunk, 0, 0, &block) != 4 || block == nullptr) return false;
    float value;
    std::memcpy(&value, block, 4);
    return knownValue(value);
}

std::string programName(VstInstance& plugin) {
    char text[64];
    std::memset(text, 0x7F, sizeof text);
    plugin.dispatch(effGetProgramName, 0, 0, text);
    return text[24] == '\0' ? std::string(text) : std::string("<no terminator>");
}

// Many host threads each take the chunk block, then read it while the others
// keep asking and setting: no thread's block changes under it, for any
// number of threads.
TEST(Threads, EveryHostThreadKeepsItsOwnChunkBlock) {
    auto plugin = makeInstance();
    ASSERT_TRUE(plugin);
    plugin->open();
    for (int threads : {2, 9, 33}) {
        std::atomic<int> changed{0}, failed{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                const float mine = static_cast<float>(t + 1) / 64.0f;
                for (int i = 0; i < 300; ++i) {
                    plugin->setChunk(&mine, 4);
                    void* block = nullptr;
                    if (plugin->dispatch(effGetChunk, 0, 0, &block) != 4 || block == nullptr) {
                        ++failed;
                        continue;
                    }
                    float first;
                    std::memcpy(&first, block, 4);
                    std::this_thread::yield();
                    float again;
                    std::memcpy(&again, block, 4);
                    if (std::memcmp(&first, &again, 4) != 0) ++changed;
                }
            });
        }
        for (std::thread& t : pool) t.join();
        EXPECT_EQ(changed.load(), 0) << threads << " threads";
        EXPECT_EQ(failed.load(), 0) << threads << " threads";
    }
}

TEST(Threads, HostThreadsBesideTheAudioThread) {
    auto plugin = makeInstance();
    ASSERT_TRUE(plugin);
    plugin->open();
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(512);
    plugin->resume();
    plugin->dispatch(effStartProcess);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread ui([&] {
        for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            const float value = (i & 1) ? 0.75f : 0.25f;
            plugin->setParameter(0, value);
            const float stored = (i & 2) ? 0.25f : 0.75f;
            plugin->setChunk(&stored, 4);
            char name[64];
            std::strcpy(name, kNames[i % 3]);
            plugin->dispatch(effSetProgramName, 0, 0, name);
            if (!knownName(programName(*plugin))) ++bad;
            if (!chunkHoldsAKnownValue(*plugin)) ++bad;
            plugin->setSampleRate((i & 4) ? 44100.0f : 48000.0f);
            plugin->setBlockSize(static_cast<VstInt32>(256 + (i & 255)));
        }
    });
    std::thread worker([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (!knownName(programName(*plugin))) ++bad;
            if (!chunkHoldsAKnownValue(*plugin)) ++bad;
            if (!knownValue(plugin->getParameter(0))) ++bad;
            char display[64] = {};
            plugin->dispatch(effGetParamDisplay, 0, 0, display);
            if (std::strlen(display) != 8) ++bad;
        }
    });

    constexpr VstInt32 kFrames = 512;
    std::vector<float> f0(kFrames), f1(kFrames);
    std::vector<double> d0(kFrames), d1(kFrames);
    SignalSource source(21, true);
    int nonFinite = 0;
    for (int block = 0; block < 400; ++block) {
        if (block % 2 == 0) {
            source.fill(f0.data(), f1.data(), kFrames);
            float* channels[2] = {f0.data(), f1.data()};
            plugin->processReplacing(channels, channels, kFrames);
            for (VstInt32 i = 0; i < kFrames; ++i) nonFinite += !std::isfinite(f0[i]) + !std::isfinite(f1[i]);
        } else {
            source.fill(d0.data(), d1.data(), kFrames);
            double* channels[2] = {d0.data(), d1.data()};
            plugin->processDoubleReplacing(channels, channels, kFrames);
            for (VstInt32 i = 0; i < kFrames; ++i) nonFinite += !std::isfinite(d0[i]) + !std::isfinite(d1[i]);
        }
    }
    stop = true;
    ui.join();
    worker.join();
    plugin->dispatch(effStopProcess);
    plugin->suspend();
    EXPECT_EQ(bad.load(), 0) << "a read gave a value no thread wrote";
    EXPECT_EQ(nonFinite, 0);
}

}  // namespace
}  // namespace conformance

// The module rendering on one thread while host threads change everything a
// host may change meanwhile: "Freq", the saved state, bypass, in-place
// processing, Reset, render notifications and the slice limit. Built with
// -fsanitize=thread (the sanitizer build), any data race fails the run; in
// every build each request must answer as documented and the output stay
// finite, since every value in play is sane.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hosting/au/au_host.h"
#include "tests/au/module_entry.h"

using mavrel::hosting::AuInstance;
using mavrel::hosting::BufferList;
using mavrel::hosting::floatFormat;

namespace {

constexpr UInt32 kSliceLimit = 512;
// Half the slice limit, so each render stays within it. With kSlices, 3000 x 256 = 768000 frames,
// 16 seconds at 48 kHz.
constexpr UInt32 kFrames = 256;
constexpr long kSlices = 3000;

OSStatus supply(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32, UInt32 frames,
                AudioBufferList* list) {
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
        auto* samples = static_cast<Float32*>(list->mBuffers[b].mData);
        for (UInt32 j = 0; j < frames; ++j) {
            samples[j] = 0.25f * std::sin(0.01f * float(stamp->mSampleTime + j) + float(b));
        }
    }
    return noErr;
}

OSStatus notify(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
    // Relaxed is enough: the increment must be atomic, but it orders no other data.
    static_cast<std::atomic<long>*>(refCon)->fetch_add(1, std::memory_order_relaxed);
    return noErr;
}

TEST(AuThreads, HostThreadsChangeTheUnitWhileItRenders) {
    const mavrel::hosting::AuComponentEntry entry = mavrel::test::auModuleEntry();
    ASSERT_NE(entry, nullptr);
    OSStatus status = -1;
    auto unit = AuInstance::open(entry, status);
    ASSERT_NE(unit, nullptr) << status;
    ASSERT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, floatFormat(48000.0, 2, false)), noErr);
    ASSERT_EQ(unit->setStreamFormat(kAudioUnitScope_Output, floatFormat(48000.0, 2, false)), noErr);
    // Set before initialize(), after which a different limit is refused, as the controls thread
    // checks. A failing ASSERT returns from the test, so these come before any thread starts:
    // destroying a joinable std::thread ends the process.
    ASSERT_EQ(unit->setMaximumFramesPerSlice(kSliceLimit), noErr);
    ASSERT_EQ(unit->setRenderCallback(&supply, nullptr), noErr);
    ASSERT_EQ(unit->initialize(), noErr);

    std::atomic<bool> done{false};
    std::atomic<long> notifications{0};
    // Plain longs suffice: a single thread writes each counter, and the test reads it only after
    // joining that thread.
    long renderFailures = 0, nonFinite = 0;
    std::thread render([&] {
        std::vector<Float32> left(kFrames), right(kFrames);
        BufferList out(2);
        AudioTimeStamp stamp{};
        for (long slice = 0; slice < kSlices; ++slice) {
            // Even slices render into left and right; odd ones pass null, and the samples are then
            // read from wherever the unit pointed mData. Both pointers are set again for each
            // slice, since the list may still hold the unit's.
            const bool own = (slice & 1) != 0;  // alternately the unit's buffers
            out.set(0, 1, own ? nullptr : left.data(), kFrames * 4);
            out.set(1, 1, own ? nullptr : right.data(), kFrames * 4);
            AudioUnitRenderActionFlags flags = 0;
            if (unit->render(&flags, &stamp, 0, kFrames, out.get()) != noErr) {
                ++renderFailures;
            } else {
                for (UInt32 b = 0; b < 2; ++b) {
                    const auto* samples = static_cast<const Float32*>(out.get()->mBuffers[b].mData);
                    for (UInt32 j = 0; j < kFrames; ++j) nonFinite += !std::isfinite(samples[j]);
                }
            }
            // Keeps the input sine continuous: slice 1 starts at sample 256, where slice 0 ended.
            stamp.mSampleTime += kFrames;
        }
        done.store(true);
    });

    long wrongValueAnswers = 0, wrongControlAnswers = 0;
    std::thread values([&] {
        long& wrongAnswers = wrongValueAnswers;
        for (long i = 0; !done.load(); ++i) {
            // Sweeps 0.0 to 1.0 with both ends included: i = 1000 gives 1.0, i = 1001 starts again
            // at 0.0.
            wrongAnswers += unit->setParameter(0, kAudioUnitScope_Global, 0, float(i % 1001) / 1000.0f) != noErr;
            AudioUnitParameterValue value = -1.0f;
            wrongAnswers += unit->getParameter(0, kAudioUnitScope_Global, 0, &value) != noErr;
            // The start value -1 is out of range, so a get that answers noErr without writing is
            // counted here; so is a NaN, which fails both comparisons.
            wrongAnswers += !(value >= 0.0f && value <= 1.0f);
            CFPropertyListRef state = nullptr;
            UInt32 size = sizeof state;
            if (unit->getProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) != noErr) {
                ++wrongAnswers;
                continue;
            }
            wrongAnswers += unit->setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                              sizeof state) != noErr;
            // Releases the reference the get handed over, whether or not the set succeeded.
            mavrel::test::auRelease(state);
        }
    });
    long resets = 0;
    std::thread controls([&] {
        long& wrongAnswers = wrongControlAnswers;
        for (long i = 0; !done.load(); ++i) {
            // The periods 7, 5 and 3 (the reset below) share no factor, so every combination comes
            // up within 105 passes. Pass 0 has bypass on, in-place off and a reset.
            const UInt32 bypass = (i % 7) == 0, inPlace = (i % 5) != 0;
            wrongAnswers +=
                unit->setProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, bypass) != noErr;
            wrongAnswers +=
                unit->setProperty(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace) != noErr;
            if (i % 3 == 0) {
                wrongAnswers += unit->reset() != noErr;
                ++resets;
            }
            // Fixed while initialised; its own value is accepted.
            wrongAnswers +=
                unit->setMaximumFramesPerSlice(kSliceLimit + 1 + UInt32(i % 300)) != kAudioUnitErr_Initialized;
            wrongAnswers += unit->setMaximumFramesPerSlice(kSliceLimit) != noErr;
            // Removal follows only a successful add and its failure is counted. A registration
            // left behind would outlive notifications, which is destroyed before unit.
            if (unit->addRenderNotify(&notify, &notifications) == noErr) {
                wrongAnswers += unit->removeRenderNotify(&notify, &notifications) != noErr;
            }
            // Starts as something other than noErr, so a get that writes nothing is counted below.
            OSStatus last = 1;
            wrongAnswers +=
                unit->getProperty(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, last) != noErr;
            wrongAnswers += last != noErr;
            std::this_thread::yield();
        }
    });
    // render sets done at its end, and the other two loop until they see it.
    render.join();
    values.join();
    controls.join();
    EXPECT_EQ(renderFailures, 0);
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(wrongValueAnswers, 0);
    EXPECT_EQ(wrongControlAnswers, 0);
    // One pass is enough, as i = 0 already resets.
    EXPECT_GT(resets, 0) << "the host threads ran while the unit rendered";
}

}  // namespace

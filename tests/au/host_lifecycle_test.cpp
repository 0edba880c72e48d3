// The unit's life as the entry's selectors drive it: open (under the open
// lock), initialise with its channel checks, reset and reinitialise.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "tests/au/host_support.h"
#include "tests/support/bits.h"
#include "tests/support/status_codes.h"

namespace {

using namespace mavrel::test::au_host;

TEST_F(AuHost, InitializeRefusesUnequalChannelsAndMixedLayouts) {
    struct Case {
        UInt32 in, out;
        bool inputInterleaved;  // different layouts on the two sides cannot share one stride
    };
    for (const Case c : {Case{1, 2, false}, Case{2, 1, false}, Case{2, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.in << " in, " << c.out << " out");
        unit = openUnit();
        ASSERT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, floatFormat(44100.0, c.in, c.inputInterleaved)), noErr);
        ASSERT_EQ(unit->setStreamFormat(kAudioUnitScope_Output, floatFormat(44100.0, c.out, false)), noErr);
        feed = Feed::random(c.out, 64, 2);
        ASSERT_EQ(unit->setRenderCallback(&Feed::render, &feed), noErr);
        std::srand(40);
        EXPECT_EQ(unit->initialize(), kFormatNotSupported);
        // No kernels: the unit stays uninitialised and drew no words.
        Output out;
        EXPECT_EQ(renderSlice(*unit, Layout{c.out, false, true, false}, 16, out), kUninitialized);
        const int next = std::rand();
        std::srand(40);
        EXPECT_EQ(next, std::rand());
    }
}

TEST_F(AuHost, InitializeWithEqualCountsStartsEveryKernelFresh) {
    for (const UInt32 channels : {2u, 1u, 6u}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        ASSERT_NO_FATAL_FAILURE(start(Layout{channels, false, true, false}, Feed::random(channels, 64, 2), 40));
        Output out;
        ASSERT_EQ(render(64, out), noErr);
        expectMatches(0, 64, out, 0, "fresh kernels");
    }
}

TEST_F(AuHost, ResetAndReinitialiseGiveFreshWords) {
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, true, false}, Feed::random(2, 1024, 5), 8));
    Output out;
    ASSERT_EQ(render(100, out), noErr);
    expectMatches(0, 100, out, 0, "first");

    std::srand(9);
    ASSERT_EQ(unit->reset(), noErr);
    reference.seed(9, 2);
    out.clear();
    ASSERT_EQ(render(100, out), noErr);
    expectMatches(100, 100, out, 0, "after reset");

    ASSERT_EQ(unit->uninitialize(), noErr);
    EXPECT_EQ(render(100, out), kUninitialized);
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.5f));
    ASSERT_NO_FATAL_FAILURE(initialize(10));
    out.clear();
    ASSERT_EQ(render(100, out), noErr);
    expectMatches(200, 100, out, 0, "after initialising again");
}

// The can-do request answers 1 exactly for the selectors the entry serves:
// every other selector is answered "bad selector". Open and close are left
// out of the calls (an open on this instance would replace its object, a
// close would end it).
TEST_F(AuHost, CanDoNamesExactlyTheSelectorsTheEntryServes) {
    unit = openUnit();
    int served = 0;
    for (int selector = -12; selector <= 40; ++selector) {
        if (selector == kComponentOpenSelect || selector == kComponentCloseSelect) continue;
        const bool answered = unit->call(static_cast<SInt16>(selector), {}) != badComponentSelector;
        EXPECT_EQ(unit->canDo(static_cast<SInt16>(selector)), answered ? 1 : 0) << selector;
        served += answered ? 1 : 0;
    }
    EXPECT_EQ(unit->canDo(kComponentOpenSelect), 1);
    EXPECT_EQ(unit->canDo(kComponentCloseSelect), 1);
    EXPECT_EQ(served + 2, 19);  // open, close, can-do, version and fifteen Audio Unit selectors
}

// ---- two opens ----

std::atomic<int> storedCount{0};
std::atomic<bool> releaseFirst{false};

void blockFirstOpen(ComponentInstance, Handle) {
    if (storedCount.fetch_add(1) == 0) {
        while (!releaseFirst.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(AuHost, SecondOpenWaitsForTheFirst) {
    const mavrel::hosting::AuComponentEntry entry = mavrel::test::auModuleEntry();
    ASSERT_NE(entry, nullptr);
    storedCount = 0;
    releaseFirst = false;
    mavrel::hosting::setStorageHook(&blockFirstOpen);
    std::unique_ptr<AuInstance> a, b;
    std::atomic<bool> secondDone{false};
    OSStatus statusA = -1, statusB = -1;
    std::thread first([&] { a = AuInstance::open(entry, statusA); });
    while (storedCount.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The first open now holds the open lock, stopped inside the storage call.
    std::thread second([&] {
        b = AuInstance::open(entry, statusB);
        secondDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(storedCount.load(), 1) << "the second open must not construct while the first holds the lock";
    EXPECT_FALSE(secondDone.load());
    releaseFirst = true;
    first.join();
    second.join();
    mavrel::hosting::setStorageHook(nullptr);
    EXPECT_EQ(statusA, noErr);
    EXPECT_EQ(statusB, noErr);
    EXPECT_EQ(storedCount.load(), 2);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->storage(), b->storage());
}

}  // namespace

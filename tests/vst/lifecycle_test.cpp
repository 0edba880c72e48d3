// A host's lifetime habits: many instances opened and closed, requests in any
// order, records of closed instances never touched again.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"

namespace conformance {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

// Every instance, its canDo set and its chunk block go with effClose: the
// heap is back where it was after thousands of cycles.
TEST(Lifecycle, OpenCloseCyclesLeaveNothingBehind) {
    auto cycle = [] {
        hostCalls().clear();  // keeps its capacity: the record of calls does not grow
        auto plugin = makeInstance();
        ASSERT_TRUE(plugin);
        plugin->open();
        plugin->setSampleRate(48000.0f);
        plugin->resume();
        void* block = nullptr;
        plugin->dispatch(effGetChunk, 0, 0, &block);
        plugin->dispatch(effGetChunk, 1, 0, &block);
        char text[] = "x2in2out";
        plugin->dispatch(effCanDo, 0, 0, text);
        plugin->suspend();
        EXPECT_EQ(plugin->close(), 1);
    };
    for (int i = 0; i < 200; ++i) cycle();  // warm up the runtime's own caches
    {  // The meter must see blocks of an instance's size, or the test proves nothing.
        const std::size_t empty = heapInUse();
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 1000; ++i) blocks.emplace_back(new char[256]);
        if (heapInUse() < empty + 1000 * 256) {
            // A sanitizer's allocator keeps its own books (and finds leaks itself).
            if (kSanitizedAllocator) GTEST_SKIP() << "the heap meter cannot see this allocator";
            FAIL() << "heap meter blind on this platform";
        }
    }
    const std::size_t before = heapInUse();
    constexpr int kCycles = 20000;
    for (int i = 0; i < kCycles && !testing::Test::HasFailure(); ++i) cycle();
    const std::size_t after = heapInUse();
    // One leaked instance is several hundred bytes; allow the runtime some slack.
    EXPECT_LT(after, before + kCycles * 8u) << "heap grew from " << before << " to " << after;
}

TEST(Lifecycle, RecordEntriesRefuseANullRecord) {
    auto plugin = makeInstance();
    ASSERT_TRUE(plugin);
    AEffect* e = plugin->effect();
    EXPECT_EQ(e->dispatcher(nullptr, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->getParameter(nullptr, 0), 0.0f);
    e->setParameter(nullptr, 0, 0.9f);
    float buffer[4] = {};
    float* channels[2] = {buffer, buffer};
    e->processReplacing(nullptr, channels, channels, 4);
    EXPECT_EQ(plugin->getParameter(0), 0.5f);
}

// Hosts close instances in any order and keep others running meanwhile.
TEST(Lifecycle, ManyLiveInstancesCloseInAnyOrder) {
    std::vector<std::unique_ptr<VstInstance>> plugins;
    for (int i = 0; i < 64; ++i) {
        plugins.push_back(makeInstance());
        ASSERT_TRUE(plugins.back());
        plugins.back()->setParameter(0, static_cast<float>(i) / 64.0f);
    }
    for (int i = 0; i < 64; i += 2) EXPECT_EQ(plugins[i]->close(), 1);
    for (int i = 1; i < 64; i += 2) EXPECT_EQ(plugins[i]->getParameter(0), static_cast<float>(i) / 64.0f);
}

}  // namespace
}  // namespace conformance

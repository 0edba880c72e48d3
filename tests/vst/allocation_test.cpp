// An instance that cannot be made: every allocation its construction makes
// is failed in turn, and each time the entry answers null and leaves the heap
// as it was. Linux only: there the module's operator new is the process's
// first definition, this host's below. The Windows DLLs carry their own
// run-time, out of a host's reach; they are built from the same source.

#include <gtest/gtest.h>

#include "host_support.h"

// ThreadSanitizer's run-time brings its own operator new and delete, which
// cannot be replaced: the test runs in every other build.
#if defined(__SANITIZE_THREAD__)
#define MAVREL_REPLACEABLE_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MAVREL_REPLACEABLE_NEW 0
#endif
#endif
#ifndef MAVREL_REPLACEABLE_NEW
#define MAVREL_REPLACEABLE_NEW 1
#endif

#if !defined(_WIN32) && MAVREL_REPLACEABLE_NEW

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations still to succeed before one fails; negative: none fails.
std::atomic<long> allocationsBeforeFailure{-1};

}  // namespace

// Not inlined, so that the compiler sees no free() of a pointer from new.
__attribute__((noinline)) void* operator new(std::size_t size) {
    long left = allocationsBeforeFailure.load();
    while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) throw std::bad_alloc();
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

// The nothrow forms too, so that the module's new (std::nothrow) is counted and
// freed by the pair above (a sanitizer's own nothrow new would not be).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace conformance {
namespace {

// The entry with the n-th allocation from now failing: the record, or null.
AEffect* makeFailingAt(long n) {
    allocationsBeforeFailure = n;
    AEffect* effect = module().findEntry("VSTPluginMain")(mavrel::hosting::defaultHostCallback);
    allocationsBeforeFailure = -1;
    return effect;
}

TEST(Allocation, FailedConstructionLeavesNothingBehind) {
    // The runtime's first unwinding through each frame sets up caches of its
    // own on the heap: one untested round first.
    for (long n = 0;; ++n) {
        AEffect* effect = makeFailingAt(n);
        if (effect != nullptr) {
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
            break;
        }
        ASSERT_LT(n, 64) << "no instance however many allocations succeed";
    }
    long failed = 0;
    for (;; ++failed) {
        const std::size_t before = heapInUse();
        AEffect* effect = makeFailingAt(failed);
        if (effect != nullptr) {  // construction needs only `failed` allocations
            EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
            break;
        }
        EXPECT_EQ(heapInUse(), before) << "allocation " << failed << " failed and left part of an instance";
    }
    // The instance itself and its canDo texts at the least.
    EXPECT_GE(failed, 2);
}

}  // namespace
}  // namespace conformance

#endif

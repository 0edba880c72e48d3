// An instance that cannot be made: every allocation its construction makes
// is failed in turn, and each time the entry answers null and leaves the heap
// as it was. Linux only. The module carries its own C++ run-time, so its
// operator new is its own; the allocation is failed beneath it, in the
// process's malloc (tests/support/allocation_hooks.h), where the module's
// run-time turns it into std::bad_alloc as it would on a full heap. The
// Windows DLLs carry their run-time too, out of a host's reach; they are
// built from the same source.
//
// Sanitizer builds own malloc, but there the module links the C++ run-time
// dynamically, so the replaceable operator new below is the module's as
// well: under AddressSanitizer the test fails allocations there. Under
// ThreadSanitizer, whose run-time's operator new cannot be replaced, it is
// skipped.

#include <gtest/gtest.h>

#include "host_support.h"

#if !defined(_WIN32)

#include "tests/support/allocation_hooks.h"

#if defined(__SANITIZE_ADDRESS__)
#define MAVREL_FAIL_IN_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAVREL_FAIL_IN_NEW 1
#endif
#endif

#ifdef MAVREL_FAIL_IN_NEW

#include <cstdlib>
#include <new>

// Not inlined, so that the compiler sees no free() of a pointer from new.
__attribute__((noinline)) void* operator new(std::size_t size) {
    if (mavrel::test::allocationFails()) throw std::bad_alloc();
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

#endif

namespace conformance {
namespace {

// The entry with the n-th allocation from now failing: the record, or null.
AEffect* makeFailingAt(long n) {
    mavrel::test::failAllocation(n);
    AEffect* effect = module().findEntry("VSTPluginMain")(mavrel::hosting::defaultHostCallback);
    mavrel::test::failAllocation(-1);
    return effect;
}

TEST(Allocation, FailedConstructionLeavesNothingBehind) {
#ifndef MAVREL_FAIL_IN_NEW
    if (!mavrel::test::mallocCanFail()) GTEST_SKIP() << "the sanitizer's operator new and malloc cannot be failed";
#endif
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

/*
 * Counts the process's heap allocations and can make a chosen one fail. In a plain build the
 * malloc family defined at the end asks allocationFails() first, which updates the count and the
 * countdown, and then either refuses or goes on to glibc's allocator. Under a sanitizer a counting
 * hook is installed instead and the allocator is left alone. The shared state is atomic because
 * allocations may come from several threads, and the code on that path must not allocate, or
 * malloc would call itself.
 */
#include "allocation_hooks.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MAVREL_SANITIZER_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MAVREL_SANITIZER_MALLOC 1
#endif
#endif

#ifdef MAVREL_SANITIZER_MALLOC
#include <sanitizer/allocator_interface.h>
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
// Allocations still to succeed before one fails; negative: none fails.
std::atomic<long> allocationsBeforeFailure{-1};

}  // namespace

namespace mavrel::test {

bool allocationFails() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    // Steps the countdown by compare-exchange so that two threads cannot take the same number; a
    // failed exchange reloads left. After failAllocation(2) the calls see 2, 1 and 0: the third
    // fails and leaves -1, which ends the countdown.
    long left = allocationsBeforeFailure.load();
    while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

void failAllocation(long n) { allocationsBeforeFailure = n; }

#ifdef MAVREL_SANITIZER_MALLOC

bool mallocCanFail() { return false; }

void startCountingAllocations() {
    // A static local, so the hooks go in once however often counting is started.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void*, std::size_t) {
            if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
        },
        [](const volatile void*) {});
    (void)installed;
    allocations = 0;
    counting = true;
}

#else

bool mallocCanFail() { return true; }

void startCountingAllocations() {
    // Reset before counting is switched on, so that nothing counted in the new run is wiped.
    allocations = 0;
    counting = true;
}

#endif

long stopCountingAllocations() {
    counting = false;
    return allocations.load();
}

}  // namespace mavrel::test

#ifndef MAVREL_SANITIZER_MALLOC

// The process's malloc family: each call noted, then glibc's own allocator.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_reallocarray(void*, std::size_t, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);
}

namespace {

// True, with errno set as a failed allocation sets it, if this one must fail.
bool refused() {
    if (!mavrel::test::allocationFails()) return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return refused() ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) { return refused() ? nullptr : __libc_calloc(count, size); }
// A refused realloc leaves the old block allocated and unchanged, as the C standard promises
// callers.
void* realloc(void* p, std::size_t size) { return refused() ? nullptr : __libc_realloc(p, size); }
void* reallocarray(void* p, std::size_t count, std::size_t size) {
    return refused() ? nullptr : __libc_reallocarray(p, count, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return refused() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return refused() ? nullptr : __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    // Checked first, so a call with an invalid alignment is neither counted nor uses up a step of
    // the countdown.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (refused()) return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) { return refused() ? nullptr : __libc_valloc(size); }
void* pvalloc(std::size_t size) { return refused() ? nullptr : __libc_pvalloc(size); }
void free(void* p) { __libc_free(p); }
}

#endif

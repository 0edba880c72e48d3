// Every heap allocation of the process, seen where all of them meet: the C
// library's malloc family. A plug-in module carries its own C++ run-time, so
// its operator new is out of a host's reach, but that run-time allocates
// through malloc, and libc binds every module's malloc to the definition this
// executable brings (allocation_hooks.cpp). Linux (glibc) only.
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer owns malloc: there
// allocations are counted through its allocator hooks, and none can be made
// to fail (mallocCanFail() is false).
#pragma once

namespace mavrel::test {

// Counts the allocations made from now on, by any thread and any module.
void startCountingAllocations();
// Stops counting; answers how many allocations were made since the start.
long stopCountingAllocations();

// Whether failAllocation() reaches malloc in this build.
bool mallocCanFail();
// The n-th allocation from now (0: the next one) fails, once; negative: none.
void failAllocation(long n);
// Notes one allocation; answers whether it is the one to fail. The malloc
// family calls it; a replacement operator new may too.
bool allocationFails();

}  // namespace mavrel::test

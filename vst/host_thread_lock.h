#pragma once
// Mutual exclusion between host threads in the dispatcher (a UI thread and a
// worker may both be in it at once) for data only the dispatcher touches: the
// audio path never takes it. A spin on one atomic flag: it cannot fail or
// throw, and its holders copy a few bytes at most.

#include <atomic>
#include <thread>

namespace mavrel::vst {

class HostThreadLock {
public:
    void lock() noexcept {
        while (busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() noexcept { busy_.clear(std::memory_order_release); }

private:
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

}  // namespace mavrel::vst

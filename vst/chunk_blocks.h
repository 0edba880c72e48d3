#pragma once
// The blocks effGetChunk hands out: one per host thread that has asked, for
// the life of the instance, so a thread's block stays as handed out until
// that same thread asks again, however many threads ask meanwhile. Blocks are
// never moved or reused for another live thread (a thread's ID may be reused
// by the system only after that thread has ended). Host threads only: the
// audio path never comes here.

#include <thread>
#include <type_traits>

#include "core/state_codec.h"
#include "vst/host_thread_lock.h"

namespace mavrel::vst {

class ChunkBlocks {
public:
    ChunkBlocks() = default;
    ~ChunkBlocks();
    ChunkBlocks(const ChunkBlocks&) = delete;
    ChunkBlocks& operator=(const ChunkBlocks&) = delete;

    // [host thread] The calling thread's block, now holding `bytes`; null if
    // the thread has none yet and none can be allocated.
    Chunk* handOut(const Chunk& bytes) noexcept;

private:
    // From malloc, not operator new: a host that replaces only some of the
    // operators could otherwise pair one allocation with another's release.
    struct Block {
        std::thread::id owner;
        Chunk bytes;
        Block* next;
    };
    static_assert(std::is_trivially_destructible<Block>::value,
                  "a block is freed without a destructor");

    Block* find(std::thread::id owner) const noexcept;

    HostThreadLock lock_;
    Block* first_ = nullptr;  // a list, so a block never moves
};

}  // namespace mavrel::vst

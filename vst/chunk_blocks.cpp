#include "vst/chunk_blocks.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace mavrel::vst {

ChunkBlocks::~ChunkBlocks() {
    while (first_ != nullptr) {
        Block* next = first_->next;
        std::free(first_);
        first_ = next;
    }
}

ChunkBlocks::Block* ChunkBlocks::find(std::thread::id owner) const noexcept {
    for (Block* block = first_; block != nullptr; block = block->next) {
        if (block->owner == owner) return block;
    }
    return nullptr;
}

// A thread's first block is allocated outside the lock; only that thread
// adds a block for itself, so no other call can add the same one meanwhile.
Chunk* ChunkBlocks::handOut(const Chunk& bytes) noexcept {
    const std::thread::id caller = std::this_thread::get_id();
    {
        const std::lock_guard<HostThreadLock> hold(lock_);
        if (Block* mine = find(caller)) {
            mine->bytes = bytes;
            return &mine->bytes;
        }
    }
    void* memory = std::malloc(sizeof(Block));
    if (memory == nullptr) return nullptr;
    Block* added = new (memory) Block{caller, bytes, nullptr};
    const std::lock_guard<HostThreadLock> hold(lock_);
    added->next = first_;
    first_ = added;
    return &added->bytes;
}

}  // namespace mavrel::vst

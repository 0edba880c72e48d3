#pragma once
// The parameter, its texts, the program name and the state chunk as a VST 2
// host sees them: the core's values and codec, copied into the host's
// buffers by the bounded-copy rule. The index is the table's parameter ID; an
// index the table lacks changes nothing (reads answer 0, text operations
// leave the host's buffer as it was).

#include <cstddef>
#include <cstdint>
#include <thread>

#include "core/parameter_store.h"
#include "core/state_codec.h"
#include "vst/host_thread_lock.h"

namespace mavrel::vst2 {

inline constexpr std::size_t kParameterTextLimit = 8;
inline constexpr std::size_t kProgramNameLimit = 24;

class ParameterModel {
public:
    ParameterModel();

    // Host threads write and the audio thread reads: whole 32-bit words.
    Settings settings() const { return values_.settings(); }

    void setParameter(std::int32_t index, float value);
    float getParameter(std::int32_t index) const;
    // Each writes kParameterTextLimit + 1 bytes for a known index; null text: nothing.
    void getParameterName(std::int32_t index, char* text) const;
    void getParameterLabel(std::int32_t index, char* text) const;
    void getParameterDisplay(std::int32_t index, char* text) const;

    void setProgramName(const char* name);  // null: nothing changes
    void getProgramName(char* name) const;  // writes kProgramNameLimit + 1 bytes

    // The program name and the chunk blocks are read and written by host
    // threads only, under a lock of their own.
    //
    // Hands out a block owned by the model; answers its size, kChunkSize (0 and nothing
    // written for a null out). Each calling thread has a block of its own
    // (up to kChunkBlocks threads; past that the longest unused one is taken
    // over), so a block stays as handed out until that thread's next getChunk,
    // whatever other host threads do meanwhile.
    std::int32_t getChunk(void** data);
    // Stores the chunk's values bounded (state_codec.h); always answers 0. A
    // null pointer or fewer than kChunkMinimumSize bytes changes nothing.
    std::int32_t setChunk(const void* data, std::int32_t byteSize);

    static constexpr std::size_t kChunkBlocks = 8;

private:
    struct ChunkBlock {
        std::thread::id owner;      // none until a thread first asks
        std::uint64_t lastUse = 0;  // the call count at its owner's last call
        Chunk bytes{};
    };

    ParameterStore values_;
    mutable HostThreadLock hostLock_;
    char programName_[kProgramNameLimit + 1];
    ChunkBlock chunkBlocks_[kChunkBlocks];
    std::uint64_t chunkCalls_ = 0;
};

}  // namespace mavrel::vst2

#pragma once
// The parameter, its texts, the program name and the state chunk as a VST 2
// host sees them: the core's values and codec, copied into the host's
// buffers by the bounded-copy rule. The index is the table's parameter ID; an
// index the table lacks changes nothing (reads answer 0, text operations
// leave the host's buffer as it was).

#include <cstddef>
#include <cstdint>
#include "core/parameter_store.h"
#include "core/state_codec.h"
#include "vst/chunk_blocks.h"
#include "vst/host_thread_lock.h"

namespace mavrel::vst {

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
    // threads only, under locks of their own.
    //
    // Hands out a block owned by the model; answers its size, kChunkSize (0 and nothing
    // written for a null out, or when a thread's first block cannot be
    // allocated). Each calling thread has a block of its own (chunk_blocks.h),
    // so a block stays as handed out until that thread's next getChunk,
    // whatever other host threads do meanwhile.
    std::int32_t getChunk(void** data);
    // Stores the chunk's values bounded (state_codec.h); always answers 0. A
    // null pointer or fewer than kChunkMinimumSize bytes changes nothing.
    std::int32_t setChunk(const void* data, std::int32_t byteSize);

private:
    ParameterStore values_;
    mutable HostThreadLock hostLock_;
    char programName_[kProgramNameLimit + 1];
    ChunkBlocks chunkBlocks_;
};

}  // namespace mavrel::vst

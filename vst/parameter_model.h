#pragma once
// The parameter, its texts, the program name and the state chunk as a VST 2
// host sees them: the core's values and codec, copied into the host's
// buffers by the bounded-copy rule. Index 0 is the only parameter; any other
// index changes nothing (reads answer 0, text operations leave the host's
// buffer as it was).

#include <cstddef>
#include <cstdint>

#include "core/parameter_store.h"
#include "core/state_codec.h"

namespace mavrel::vst2 {

inline constexpr std::size_t kParameterTextLimit = 8;
inline constexpr std::size_t kProgramNameLimit = 24;

class ParameterModel {
public:
    ParameterModel();

    // Host threads write and the audio thread reads: one whole 32-bit word.
    float freq() const { return values_.freq(); }

    void setParameter(std::int32_t index, float value);
    float getParameter(std::int32_t index) const;
    // Each writes kParameterTextLimit + 1 bytes for index 0; null text: nothing.
    void getParameterName(std::int32_t index, char* text) const;
    void getParameterLabel(std::int32_t index, char* text) const;
    void getParameterDisplay(std::int32_t index, char* text) const;

    void setProgramName(const char* name);  // null: nothing changes
    void getProgramName(char* name) const;  // writes kProgramNameLimit + 1 bytes

    // Hands out a block owned by the model, valid until the next getChunk or the
    // model's end; answers its size, 4 (0 and nothing written for a null out).
    std::int32_t getChunk(void** data);
    // Reads the first 4 bytes and stores them bounded; always answers 0. A null
    // pointer or fewer than 4 bytes changes nothing.
    std::int32_t setChunk(const void* data, std::int32_t byteSize);

private:
    ParameterStore values_;
    char programName_[kProgramNameLimit + 1];
    Chunk chunk_;
};

}  // namespace mavrel::vst2

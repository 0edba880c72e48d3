#pragma once
// The effect's one parameter, "Freq", its program name and its 4-byte state
// chunk, as a host sees them. Host-neutral: the VST instance forwards its
// overrides here. Index 0 is the only parameter; any other index changes
// nothing (reads answer 0, text operations leave the host's buffer as it was).

#include <atomic>
#include <cstdint>

namespace mavrel {

inline constexpr float kFreqDefault = 0.5f;
inline constexpr float kFreqMinimum = 0.0f;
inline constexpr float kFreqMaximum = 1.0f;
inline constexpr const char* kFreqName = "Freq";
inline constexpr const char* kFreqLabel = "";
inline constexpr std::size_t kParameterTextLimit = 8;
inline constexpr std::size_t kProgramNameLimit = 24;
inline constexpr std::int32_t kChunkSize = 4;

// Display text of a parameter value: the 8-character truncating fixed-point
// form (0.5 -> "0.500000", 0.7f -> "0.699999"). Values the fixed form cannot
// hold in 8 characters (NaN, infinities, <= -1e6, >= 1e7) get a short
// scientific or symbolic form instead; the result is always exactly 8
// characters plus a terminator, written to text[0..8].
void formatParameterDisplay(float value, char* text);

// Restore rule of the chunk: below 0 -> 0, above 1 -> 1, else unchanged (NaN and
// -0.0 are kept).
float boundChunkValue(float value);

class ParameterModel {
public:
    ParameterModel();

    // Host threads write and the audio thread reads: one whole 32-bit word.
    float freq() const { return freq_.load(std::memory_order_relaxed); }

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
    std::atomic<float> freq_;
    char programName_[kProgramNameLimit + 1];
    unsigned char chunk_[kChunkSize];
};

}  // namespace mavrel

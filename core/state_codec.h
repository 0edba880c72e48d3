#pragma once
// The effect's saved state, as bytes. Host-neutral: each adapter hands these
// bytes to its host and back, and keeps any block a host holds on to itself.
//
// The chunk (VST 2, VST3, CLAP): exactly 4 bytes, "Freq" as IEEE-754 single
// precision in the machine's byte order, no header. A restore reads the first
// 4 bytes, ignores any after, and bounds the value to 0..1 (NaN and -0.0 kept).
//
// The Audio Unit class-info data, little-endian:
//   offset 0, 4 bytes: the ASCII bytes "MvAU"
//   offset 4, 4 bytes: format version, 1
//   offset 8, 4 bytes: n, the number of parameters saved
//   offset 12, 8 bytes per parameter: UInt32 parameter ID, Float32 value
// and nothing after. A restore takes a block only whole (right magic and
// version, exact length, known IDs) and stores its values as they stand.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mavrel {

inline constexpr std::size_t kChunkSize = 4;
using Chunk = std::array<unsigned char, kChunkSize>;

Chunk encodeChunk(float freq);

// Restore rule of the chunk: below 0 -> 0, above 1 -> 1, else unchanged
// (NaN fails both tests; -0.0 is not below 0).
float boundRestoredValue(float value);

// The value to store from a host's chunk, or none (store nothing) when the
// data is null or holds fewer than 4 bytes.
std::optional<float> decodeChunk(const void* data, std::int64_t byteSize);

inline constexpr std::array<unsigned char, 4> kClassInfoMagic = {'M', 'v', 'A', 'U'};
inline constexpr std::uint32_t kClassInfoVersion = 1;
inline constexpr std::size_t kClassInfoHeaderSize = 12;

struct SavedParameter {
    std::uint32_t id;
    float value;
};

// The block for these parameters, in the order given.
std::vector<std::uint8_t> encodeClassInfoData(const SavedParameter* parameters, std::size_t count);

// The saved parameters if the block is whole and every ID is below
// `parameterCount`; none otherwise.
std::optional<std::vector<SavedParameter>> decodeClassInfoData(const std::uint8_t* block,
                                                               std::size_t length,
                                                               std::uint32_t parameterCount);

}  // namespace mavrel

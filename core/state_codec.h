#pragma once
// The effect's saved state, as bytes. Host-neutral: each adapter hands these
// bytes to its host and back, and keeps any block a host holds on to itself.
//
// The chunk (VST 2, VST3, CLAP): each parameter's value in the table's row
// order, 4 bytes each, IEEE-754 single precision in the machine's byte order,
// no header; with "Freq" alone, exactly 4 bytes. A restore needs the first
// value whole, reads the values the data holds, ignores any bytes after the
// last row's, and bounds each to its row's range (0..1 for "Freq"; NaN and
// -0.0 kept). A row whose value the data does not hold (a chunk saved before
// that parameter existed) takes its default, so a later parameter appended to
// the table reads today's chunks as they were meant.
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

#include "core/parameters.h"

namespace mavrel {

inline constexpr std::size_t kChunkValueSize = 4;
inline constexpr std::size_t kChunkSize = kChunkValueSize * kParameterCount;
// The least a restore takes: the first row's value.
inline constexpr std::size_t kChunkMinimumSize = kChunkValueSize;
using Chunk = std::array<unsigned char, kChunkSize>;

Chunk encodeChunk(const Settings& settings);

// Restore rule of the chunk: below the row's minimum -> the minimum, above its
// maximum -> the maximum, else unchanged (NaN fails both tests; -0.0 is not
// below 0).
float boundRestoredValue(const ParameterInfo& row, float value);

// The values to store from a host's chunk, or none (store nothing) when the
// data is null or holds fewer than kChunkMinimumSize bytes.
std::optional<Settings> decodeChunk(const void* data, std::int64_t byteSize);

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
std::optional<std::vector<SavedParameter>> decodeClassInfoData(const std::uint8_t* block, std::size_t length,
                                                               std::uint32_t parameterCount);

}  // namespace mavrel

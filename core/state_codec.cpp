/*
 * Turns parameter values into bytes and back, in two unrelated formats. The chunk pair walks
 * kParameters, so a row's position is its only identity there; the class-info pair writes each ID
 * beside its value and passes every number through putWord and getWord. Both decoders build a new
 * result and return it or nothing, so refused data leaves no partly restored state.
 */
#include "core/state_codec.h"

#include <cstring>

namespace mavrel {
namespace {

void putWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

// Each byte is widened before its shift: promoted to int instead, a top byte of 0x80 or more would
// not fit after << 24. The caller has checked that four bytes are there.
std::uint32_t getWord(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) |
           (std::uint32_t(in[3]) << 24);
}

}  // namespace

static_assert(sizeof(float) == kChunkValueSize, "a chunk value is one IEEE-754 single");

Chunk encodeChunk(const Settings& settings) {
    Chunk bytes{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const float value = settings.*kParameters[i].setting;
        std::memcpy(bytes.data() + kChunkValueSize * i, &value, kChunkValueSize);
    }
    return bytes;
}

float boundRestoredValue(const ParameterInfo& row, float value) {
    if (value < row.minimum) return row.minimum;
    if (value > row.maximum) return row.maximum;
    return value;
}

std::optional<Settings> decodeChunk(const void* data, std::int64_t byteSize) {
    if (data == nullptr || byteSize < static_cast<std::int64_t>(kChunkMinimumSize)) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Rows the loop below doesn't reach keep these defaults.
    Settings settings = defaultSettings();
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        // With 6 bytes, row 0 needs 4 and is read; row 1 would need 8, so the loop stops. The cast
        // is lossless because negative sizes were refused above.
        if (static_cast<std::uint64_t>(byteSize) < kChunkValueSize * (i + 1)) break;
        float value;
        // Copied rather than read through a float pointer, as the host's data may not be aligned.
        std::memcpy(&value, bytes + kChunkValueSize * i, kChunkValueSize);
        settings.*kParameters[i].setting = boundRestoredValue(kParameters[i], value);
    }
    return settings;
}

std::vector<std::uint8_t> encodeClassInfoData(const SavedParameter* parameters, std::size_t count) {
    std::vector<std::uint8_t> block(kClassInfoMagic.begin(), kClassInfoMagic.end());
    block.reserve(kClassInfoHeaderSize + 8 * count);
    putWord(block, kClassInfoVersion);
    putWord(block, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &parameters[i].value, sizeof bits);
        putWord(block, parameters[i].id);
        putWord(block, bits);
    }
    return block;
}

std::optional<std::vector<SavedParameter>> decodeClassInfoData(const std::uint8_t* block, std::size_t length,
                                                               std::uint32_t parameterCount) {
    if (block == nullptr || length < kClassInfoHeaderSize) return std::nullopt;
    if (std::memcmp(block, kClassInfoMagic.data(), kClassInfoMagic.size()) != 0 ||
        getWord(block + 4) != kClassInfoVersion) {
        return std::nullopt;
    }
    const std::uint32_t count = getWord(block + 8);
    // The count is bounded first: with a 32-bit size_t, 0x20000000 entries times 8 would wrap to 0
    // and match a bare 12-byte header. One entry needs exactly 20 bytes.
    if (count > parameterCount || length != kClassInfoHeaderSize + 8 * std::size_t(count)) {
        return std::nullopt;
    }
    std::vector<SavedParameter> saved;
    saved.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = block + kClassInfoHeaderSize + 8 * std::size_t(i);
        const std::uint32_t id = getWord(entry);
        // One unknown ID discards the entries already read too.
        if (id >= parameterCount) return std::nullopt;
        const std::uint32_t bits = getWord(entry + 4);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        saved.push_back({id, value});
    }
    return saved;
}

}  // namespace mavrel

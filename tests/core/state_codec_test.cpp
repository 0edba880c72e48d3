/*
 * Tests the two saved forms of the settings. The chunk is four raw bytes holding Freq, bounded to
 * its range when restored. The class info block has a header and a list of id and value pairs, and
 * gives values back unbounded. Each decoder returns an empty optional for data it refuses, but the
 * chunk tolerates extra bytes at the end while the block must have its exact length.
 */
#include "core/state_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/parameter_cases.h"

namespace mavrel {
namespace {

using test::bitsOf;

TEST(Chunk, HoldsTheValueInMachineByteOrder) {
    for (const test::ChunkCase& c : test::kChunkCases) {
        const Chunk chunk = encodeChunk(Settings{c.value});
        EXPECT_EQ(std::memcmp(chunk.data(), c.bytes, 4), 0) << c.value;
    }
}

TEST(Chunk, RestoreBoundsTheValueWhateverFollows) {
    for (const test::RestoreCase& c : test::kRestoreCases) {
        // The trailing bytes are non-zero, so reading them into the value would change the result.
        unsigned char data[8] = {0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
        std::memcpy(data, &c.saved, 4);
        // The size 2^40 is far beyond the real array, so decoding must read the first four bytes
        // and not trust the size further.
        for (std::int64_t size : {std::int64_t{4}, std::int64_t{5}, std::int64_t{8}, std::int64_t{1} << 40}) {
            const std::optional<Settings> restored = decodeChunk(data, size);
            ASSERT_TRUE(restored) << std::hex << c.saved;
            EXPECT_EQ(bitsOf(restored->freq), c.restored) << std::hex << c.saved << " size " << size;
        }
        EXPECT_EQ(bitsOf(boundRestoredValue(kParameters[0], test::floatFromBits(c.saved))), c.restored);
    }
}

TEST(Chunk, NullOrShortDataRestoresNothing) {
    // The float behind the pointer is valid, which leaves the size as the only ground for refusal.
    const float value = 0.25f;
    for (std::int64_t size :
         {std::int64_t{3}, std::int64_t{0}, std::int64_t{-1}, std::int64_t{INT32_MIN}, std::int64_t{INT64_MIN}}) {
        EXPECT_FALSE(decodeChunk(&value, size)) << size;
    }
    EXPECT_FALSE(decodeChunk(nullptr, 4));
}

std::vector<std::uint8_t> block(std::initializer_list<std::uint8_t> bytes) { return bytes; }

TEST(ClassInfoData, LayoutIsFixed) {
    const SavedParameter saved[] = {{0, 0.5f}};
    // Four bytes each for the magic, version 1, count 1, id 0 and the value, lowest byte first:
    // 0.5f is 0x3F000000 and ends in 0x3F. That makes 20 bytes, a header of 12 and an entry of 8.
    EXPECT_EQ(encodeClassInfoData(saved, 1),
              block({'M', 'v', 'A', 'U', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F}));
    EXPECT_EQ(encodeClassInfoData(nullptr, 0), block({'M', 'v', 'A', 'U', 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ClassInfoData, RoundTripsEveryValueUnbounded) {
    for (const test::RestoreCase& c : test::kRestoreCases) {
        const SavedParameter saved[] = {{0, test::floatFromBits(c.saved)}};
        const std::vector<std::uint8_t> bytes = encodeClassInfoData(saved, 1);
        const auto restored = decodeClassInfoData(bytes.data(), bytes.size(), 1);
        ASSERT_TRUE(restored);
        ASSERT_EQ(restored->size(), 1u);
        EXPECT_EQ((*restored)[0].id, 0u);
        EXPECT_EQ(bitsOf((*restored)[0].value), c.saved);
    }
    // The temporary vector lives until the end of the full expression, so its data outlasts the
    // decode call. A header with no entries is a valid block.
    const auto empty = decodeClassInfoData(encodeClassInfoData(nullptr, 0).data(), 12, 1);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// A block is taken whole or not at all.
TEST(ClassInfoData, RefusesAnyBlockThatIsNotWhole) {
    const SavedParameter saved[] = {{0, 0.25f}};
    const std::vector<std::uint8_t> good = encodeClassInfoData(saved, 1);
    // Copies the good block and alters one byte, so each refusal has a single cause.
    auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> b = good;
        b[at] = value;
        return b;
    };
    // The version starts at byte 4, the count at 8 and the id at 12. Setting byte 11 to 0x80 makes
    // the count 0x80000001, and the last block is one byte short of a whole header.
    const std::vector<std::uint8_t> bad[] = {
        changed(0, 'm'),    // magic
        changed(4, 2),      // version
        changed(8, 2),      // more entries than bytes
        changed(8, 0),      // fewer entries than bytes
        changed(11, 0x80),  // a count beyond any length
        changed(12, 1),     // an unknown parameter
        changed(15, 0xFF),
        std::vector<std::uint8_t>(good.begin(), good.end() - 1),  // short
        std::vector<std::uint8_t>(good.begin(), good.begin() + 11),
    };
    for (const std::vector<std::uint8_t>& b : bad) {
        EXPECT_FALSE(decodeClassInfoData(b.data(), b.size(), 1));
    }
    std::vector<std::uint8_t> longer = good;
    // One spare byte is enough to refuse the block, unlike the chunk.
    longer.push_back(0);
    EXPECT_FALSE(decodeClassInfoData(longer.data(), longer.size(), 1));
    EXPECT_FALSE(decodeClassInfoData(nullptr, good.size(), 1));
    EXPECT_FALSE(decodeClassInfoData(good.data(), good.size(), 0));  // a unit with no parameters
}

}  // namespace
}  // namespace mavrel

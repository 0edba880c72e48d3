/*
 * Pins the parameter table and the store that holds the current values. The table tests fix the
 * single Freq row, then check the limits that the plug-in formats put on a row, and the lookup by
 * id. The store tests show that values are kept bit for bit without bounding, that unknown ids are
 * refused, and that one thread can read while another writes.
 */
#include "core/parameters.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <thread>

#include "core/parameter_store.h"
#include "tests/support/bits.h"

namespace mavrel {
namespace {

using test::bitsOf;

TEST(ParameterTable, FreqIsTheOneRow) {
    ASSERT_EQ(kParameterCount, 1u);
    const ParameterInfo& freq = kParameters[0];
    EXPECT_EQ(freq.id, 0u);
    EXPECT_EQ(std::string(freq.name), "Freq");
    EXPECT_EQ(std::string(freq.label), "");
    EXPECT_EQ(std::string(freq.symbol), "freq");
    EXPECT_EQ(bitsOf(freq.minimum), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(freq.maximum), bitsOf(1.0f));
    EXPECT_EQ(bitsOf(freq.defaultValue), bitsOf(0.5f));
    EXPECT_EQ(freq.stepCount, 0);
    EXPECT_TRUE(freq.automatable);
    EXPECT_EQ(freq.unit, ParameterUnit::generic);
    // The row names its field by member pointer, which ties the table to the Settings struct.
    EXPECT_EQ(freq.setting, &Settings::freq);
}

// What the formats demand of every row: names that fit a VST 2 parameter text
// (8 characters), LV2 port symbols (a C identifier), a default inside the range.
TEST(ParameterTable, EveryRowFitsEveryFormat) {
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const ParameterInfo& row = kParameters[i];
        // The id doubles as the index, so rows cannot be reordered without changing their ids.
        EXPECT_EQ(row.id, i);
        EXPECT_GE(std::string(row.name).size(), 1u);
        EXPECT_LE(std::string(row.name).size(), 8u);
        EXPECT_LE(std::string(row.label).size(), 8u);
        const std::string symbol = row.symbol;
        ASSERT_FALSE(symbol.empty());
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(symbol[0])));
        for (char c : symbol) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << symbol;
        EXPECT_LT(row.minimum, row.maximum);
        EXPECT_GE(row.defaultValue, row.minimum);
        EXPECT_LE(row.defaultValue, row.maximum);
    }
}

TEST(ParameterTable, OnlyTheTablesIdsAreFound) {
    EXPECT_EQ(findParameter(0), &kParameters[0]);
    // 2^32 has zero in its low 32 bits, so a lookup that narrowed the id would wrongly find
    // parameter 0.
    for (std::int64_t id : {std::int64_t{1}, std::int64_t{-1}, std::int64_t{1} << 32, std::int64_t{INT32_MIN},
                            std::int64_t{UINT32_MAX}}) {
        EXPECT_EQ(findParameter(id), nullptr) << id;
    }
}

TEST(ParameterStore, StartsAtTheDefaultsAndStoresAnyValueUnbounded) {
    ParameterStore store;
    EXPECT_EQ(bitsOf(store.settings().freq), bitsOf(0.5f));
    EXPECT_EQ(bitsOf(store.get(0)), bitsOf(0.5f));
    // Compared by bits because NAN equals nothing and -0.0f equals 0.0f; bounding is not the
    // store's task.
    for (float v : {1.5f, -3.0f, 1e30f, INFINITY, -0.0f, 1e-45f, NAN}) {
        EXPECT_TRUE(store.set(0, v));
        EXPECT_EQ(bitsOf(store.get(0)), bitsOf(v));
        EXPECT_EQ(bitsOf(store.settings().freq), bitsOf(v));
    }
}

TEST(ParameterStore, UnknownIdsChangeNothingAndReadZero) {
    ParameterStore store;
    store.set(0, 0.3f);
    for (std::int64_t id :
         {std::int64_t{1}, std::int64_t{-1}, std::int64_t{INT32_MAX}, std::int64_t{INT32_MIN}, std::int64_t{1} << 40}) {
        EXPECT_FALSE(store.set(id, 0.9f)) << id;
        EXPECT_EQ(store.get(id), 0.0f) << id;
        EXPECT_EQ(store.settings().freq, 0.3f);
    }
}

// A reader never sees a value that was not written whole.
TEST(ParameterStore, ReadersSeeOnlyWholeValues) {
    ParameterStore store;
    // The two patterns differ in each of their four bytes, so a mix of old and new bytes would
    // match neither, nor the default.
    const float a = test::floatFromBits(0x3E800000u), b = test::floatFromBits(0x3F7FFFFFu);
    std::thread writer([&] {
        for (int i = 0; i < 200000; ++i) store.set(0, (i & 1) ? a : b);
    });
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t seen = bitsOf(store.settings().freq);
        // 0.5 is allowed because the reader may run before the first write.
        ASSERT_TRUE(seen == bitsOf(a) || seen == bitsOf(b) || seen == bitsOf(0.5f)) << std::hex << seen;
    }
    writer.join();
}

}  // namespace
}  // namespace mavrel

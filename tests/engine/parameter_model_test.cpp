/*
 * Checks a model that keeps one float at index 0 and a program name, and passes them to a host as
 * fixed-size texts and a four-byte chunk. The text tests write into a marked buffer and count the
 * bytes touched, so both the content and the extent of each write are fixed. Values set directly
 * are stored as given, while values restored from a chunk are bounded to 0..1, and the chunk tests
 * depend on that difference.
 */
#include "engine/parameter_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "tests/support/bits.h"

namespace mavrel {
namespace {

using test::bitsOf;

// A host buffer filled with a marker, to see exactly which bytes were written.
struct GuardedText {
    static constexpr std::size_t kSize = 96;
    char bytes[kSize];
    GuardedText() { std::memset(bytes, '#', kSize); }
    // Counts back from the end to the last byte that is not the marker, so gaps before it are not
    // noticed, nor is a final '#' that was itself written.
    std::size_t writtenBytes() const {
        std::size_t n = kSize;
        while (n > 0 && bytes[n - 1] == '#') --n;
        return n;
    }
    // Needs a terminator in the buffer, so call it only after something has been written.
    std::string text() const { return std::string(bytes); }
};

// Every display text must fill exactly eight characters plus the terminator, whatever the value;
// the checks here apply to each case of both display tests.
std::string display(float value) {
    GuardedText t;
    formatParameterDisplay(value, t.bytes);
    EXPECT_EQ(t.writtenBytes(), 9u) << value;
    EXPECT_EQ(std::strlen(t.bytes), 8u) << value;
    return t.text();
}

TEST(ParameterDisplay, FixedPointTextIsTruncatedToEightCharacters) {
    struct Case {
        float value;
        const char* text;
    };
    // Digits are cut, not rounded: 0.7f is about 0.69999999 and shows 0.699999. Negative zero
    // loses its sign. The expected texts may be longer than eight characters, since the comparison
    // cuts them too.
    const Case cases[] = {
        {0.0f, "0.000000"},    {0.25f, "0.250000"},   {0.5f, "0.500000"}, {0.7f, "0.699999"},
        {1.0f, "1.000000"},    {1.5f, "1.500000"},    {12.5f, "12.50000"}, {-0.25f, "-0.250000"},
        {-0.0f, "0.000000"},   {0.1f, "0.100000"},    {0.999999f, "0.999998"},
        {9999999.0f, "9999999."}, {-999999.0f, "-999999."}, {123.456f, "123.4560"},
    };
    for (const Case& c : cases) EXPECT_EQ(display(c.value), std::string(c.text).substr(0, 8));
}

TEST(ParameterDisplay, ValuesTheFixedFormCannotHoldStillFitEightCharacters) {
    struct Case {
        float value;
        const char* text;
    };
    // 10000000 takes all eight places and leaves none for the decimal point, so the exponent form
    // takes over; a minus sign costs it one fraction digit. Non-finite values are padded with
    // blanks.
    const Case cases[] = {
        {NAN, "nan     "},          {INFINITY, "inf     "},     {-INFINITY, "-inf    "},
        {10000000.0f, "1.00e+07"},  {-1000000.0f, "-1.0e+06"},  {3.4028235e38f, "3.40e+38"},
        {-3.4028235e38f, "-3.4e+38"}, {123456789.0f, "1.23e+08"},
    };
    for (const Case& c : cases) EXPECT_EQ(display(c.value), c.text);
}

TEST(ParameterModel, FreshModelAnswersItsDefaults) {
    ParameterModel model;
    EXPECT_EQ(model.getParameter(0), 0.5f);
    struct Text {
        void (ParameterModel::*get)(std::int32_t, char*) const;
        const char* expected;
    };
    const Text texts[] = {{&ParameterModel::getParameterName, "Freq"},
                          {&ParameterModel::getParameterLabel, ""},
                          {&ParameterModel::getParameterDisplay, "0.500000"}};
    for (const Text& t : texts) {
        GuardedText buffer;
        (model.*t.get)(0, buffer.bytes);
        EXPECT_EQ(buffer.text(), t.expected);
        EXPECT_EQ(buffer.writtenBytes(), 9u);
        // The rest of the nine bytes is zeroed, not left alone: "Freq" is followed by five zero
        // bytes.
        for (std::size_t i = std::strlen(t.expected); i < 9; ++i) EXPECT_EQ(buffer.bytes[i], '\0');
    }
    GuardedText program;
    model.getProgramName(program.bytes);
    EXPECT_EQ(program.text(), "Default");
    EXPECT_EQ(program.writtenBytes(), 25u);
}

TEST(ParameterModel, OtherIndicesChangeAndWriteNothing) {
    ParameterModel model;
    // For these indices the getters must not write even a terminator, so the buffers are only
    // counted and never read as text.
    for (std::int32_t index : {1, -1, 2147483647, -2147483647 - 1}) {
        model.setParameter(index, 0.9f);
        EXPECT_EQ(model.getParameter(0), 0.5f);
        EXPECT_EQ(model.getParameter(index), 0.0f);
        GuardedText name, label, shown;
        model.getParameterName(index, name.bytes);
        model.getParameterLabel(index, label.bytes);
        model.getParameterDisplay(index, shown.bytes);
        EXPECT_EQ(name.writtenBytes() + label.writtenBytes() + shown.writtenBytes(), 0u);
    }
    model.getParameterName(0, nullptr);  // a null text is ignored
    model.setProgramName(nullptr);
    model.getProgramName(nullptr);
}

TEST(ParameterModel, SetParameterStoresAnyValueUnbounded) {
    ParameterModel model;
    for (float v : {1.5f, -3.0f, 1e30f, INFINITY, -0.0f}) {
        model.setParameter(0, v);
        // Compared by bits because -0.0f == 0.0f would hide a lost sign.
        EXPECT_EQ(bitsOf(model.getParameter(0)), bitsOf(v));
    }
    model.setParameter(0, NAN);
    EXPECT_TRUE(std::isnan(model.getParameter(0)));
}

TEST(ParameterModel, ProgramNameIsCutToTwentyFourCharacters) {
    ParameterModel model;
    model.setProgramName("abcdefghijklmnopqrstuvwxyz0123");
    GuardedText out;
    model.getProgramName(out.bytes);
    EXPECT_EQ(out.text(), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(out.writtenBytes(), 25u);
    EXPECT_EQ(out.bytes[24], '\0');
}

// Copies the bytes out at once, so the result does not depend on how long the model's pointer
// stays valid.
std::array<unsigned char, 4> chunkBytes(ParameterModel& model) {
    void* data = nullptr;
    EXPECT_EQ(model.getChunk(&data), 4);
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), data, 4);
    return bytes;
}

TEST(StateChunk, HoldsFreqInMachineByteOrder) {
    ParameterModel model;
    // 0.5f is 0x3F000000 and 1.5f is 0x3FC00000, stored lowest byte first; these literals hold on
    // little-endian targets only.
    EXPECT_EQ(chunkBytes(model), (std::array<unsigned char, 4>{0x00, 0x00, 0x00, 0x3F}));
    model.setParameter(0, 1.5f);
    EXPECT_EQ(chunkBytes(model), (std::array<unsigned char, 4>{0x00, 0x00, 0xC0, 0x3F}));

    // Each getChunk holds the value current at that call.
    void* first = nullptr;
    model.getChunk(&first);
    float held;
    std::memcpy(&held, first, 4);
    EXPECT_EQ(held, 1.5f);
    model.setParameter(0, 0.25f);
    void* second = nullptr;
    model.getChunk(&second);
    std::memcpy(&held, second, 4);
    EXPECT_EQ(held, 0.25f);
    EXPECT_EQ(model.getChunk(nullptr), 0);
}

TEST(StateChunk, RestoreBoundsTheValue) {
    struct Case {
        float stored, restored;
    };
    const Case cases[] = {{2.0f, 1.0f},   {-0.5f, 0.0f},        {1.0f, 1.0f},   {0.3f, 0.3f},
                          {-0.0f, -0.0f}, {1.5f, 1.0f},         {-INFINITY, 0.0f},
                          {INFINITY, 1.0f}, {1e-45f, 1e-45f}};
    for (const Case& c : cases) {
        // The sizes may exceed the eight bytes really present, so setChunk must read only the
        // first four, however large the stated size.
        for (std::int32_t size : {4, 5, 1 << 20}) {
            ParameterModel model;
            unsigned char data[8] = {0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
            std::memcpy(data, &c.stored, 4);
            EXPECT_EQ(model.setChunk(data, size), 0);
            EXPECT_EQ(bitsOf(model.getParameter(0)), bitsOf(c.restored)) << c.stored;
        }
    }
    ParameterModel model;
    const float nan = NAN;
    EXPECT_EQ(model.setChunk(&nan, 4), 0);
    // NaN passes the bounds unchanged, down to its bits.
    EXPECT_EQ(bitsOf(model.getParameter(0)), bitsOf(nan));

    GuardedText shown;
    ParameterModel negativeZero;
    const float minusZero = -0.0f;
    negativeZero.setChunk(&minusZero, 4);
    negativeZero.getParameterDisplay(0, shown.bytes);
    EXPECT_EQ(shown.text(), "0.000000");
}

TEST(StateChunk, NullOrShortDataChangesNothing) {
    ParameterModel model;
    model.setParameter(0, 0.75f);
    const float value = 0.25f;
    // 0.25 is within bounds, so a wrongly accepted chunk would show. The return is 0 here as on
    // success, so only the parameter tells whether a restore took place.
    for (std::int32_t size : {3, 0, -1, -2147483647 - 1}) {
        EXPECT_EQ(model.setChunk(&value, size), 0);
        EXPECT_EQ(model.getParameter(0), 0.75f);
    }
    EXPECT_EQ(model.setChunk(nullptr, 4), 0);
    EXPECT_EQ(model.getParameter(0), 0.75f);
}

}  // namespace
}  // namespace mavrel

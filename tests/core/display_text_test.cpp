#include "core/display_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/support/bits.h"
#include "tests/support/parameter_cases.h"

namespace mavrel {
namespace {

using test::bitsOf;

TEST(DisplayText, TableOfCases) {
    for (const test::DisplayCase& c : test::kDisplayCases) {
        const DisplayText text = displayText(c.value);
        EXPECT_EQ(text[kDisplayTextLength], '\0');
        EXPECT_EQ(std::strlen(text.data()), kDisplayTextLength) << c.text;
        EXPECT_EQ(std::string(text.data()), c.text) << std::hex << bitsOf(c.value);
    }
}

// The unit of a display text's last digit: 0.000001 for "0.500000", 1e5
// for "1.23e+07".
double lastDigitUnit(const std::string& text) {
    const std::size_t point = text.find('.');
    const std::size_t e = text.find('e');
    const int fraction = static_cast<int>((e == std::string::npos ? text.size() : e) - point - 1);
    const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
    return std::pow(10.0, exponent - fraction);
}

// A finite value's text reads back as a value within one unit of its last
// digit (the text is truncated) and the rounding to single precision; texts
// of non-finite values give no value.
TEST(DisplayText, ParsesBackWithinTheDigitsShown) {
    for (const test::DisplayCase& c : test::kDisplayCases) {
        const std::optional<float> parsed = parseDisplayText(c.text);
        if (!std::isfinite(c.value)) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        const std::string text = c.text;
        const double unit = lastDigitUnit(text) + std::fabs(double(c.value)) * 0x1p-23;
        EXPECT_LE(std::fabs(double(*parsed) - double(c.value)), unit) << c.text;
    }
    // Values the display shows with all their digits come back exactly.
    for (float v : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 12.5f, -0.25f, 123456.5f, 1e7f}) {
        const std::optional<float> parsed = parseDisplayText(displayText(v).data());
        ASSERT_TRUE(parsed) << v;
        EXPECT_EQ(bitsOf(*parsed), bitsOf(v)) << v;
    }
}

TEST(DisplayText, ParsesDecimalNumbersAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool parses;
        float value;
    };
    const Case cases[] = {
        {"0.5", true, 0.5f},
        {"  0.25  ", true, 0.25f},
        {"+1", true, 1.0f},
        {"-0", true, -0.0f},
        {"1e-3", true, 0.001f},
        {"2.50e+01", true, 25.0f},
        {".5", true, 0.5f},
        {"0.7", true, 0.7f},
        {"0.699999", true, 0.699999f},
        {"3.4028235e38", true, 3.4028235e38f},
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"0.5x", false, 0},
        {"0,5", false, 0},
        {"+-1", false, 0},
        {"--1", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"-infinity", false, 0},
        {"1e39", false, 0},
        {"1e-60", false, 0},
        {"0x1p-2", false, 0},
        {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<float> parsed = parseDisplayText(c.text);
        EXPECT_EQ(parsed.has_value(), c.parses) << '"' << c.text << '"';
        if (parsed && c.parses) {
            EXPECT_EQ(bitsOf(*parsed), bitsOf(c.value)) << c.text;
        }
    }
    // The text is read only as far as the view reaches.
    const char longer[] = "0.1250000999";
    EXPECT_EQ(parseDisplayText(std::string_view(longer, 5)), 0.125f);
}

}  // namespace
}  // namespace mavrel

// The controller's one parameter, "Freq": its description, display text,
// typed values and normalized values.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "host_support.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace conformance3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Gives each test a controller of its own, released when the returned Ref goes out of scope. The
// checks are EXPECT because the ASSERT macros return without a value, which a function returning a
// Ref cannot do.
Ref<IEditController> makeController() {
    auto controller = create<IEditController>(controllerCid());
    EXPECT_TRUE(controller);
    EXPECT_EQ(controller->initialize(nullptr), kResultOk);
    return controller;
}

// Widens byte by byte, so it is right for ASCII input only.
std::u16string utf16(const char* text) {
    std::u16string out;
    for (; *text != '\0'; ++text) out += static_cast<char16_t>(*text);
    return out;
}

TEST(Parameter, FreqIsTheOnlyOne) {
    auto controller = makeController();
    ASSERT_EQ(controller->getParameterCount(), 1);
    ParameterInfo info;
    // Several fields are expected to be zero or empty; the nonzero fill keeps one that
    // getParameterInfo never wrote from passing by luck.
    std::memset(static_cast<void*>(&info), 0x55, sizeof info);
    ASSERT_EQ(controller->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(ascii(info.title), "Freq");
    EXPECT_EQ(ascii(info.shortTitle), "Freq");
    EXPECT_EQ(ascii(info.units), "");
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(info.unitId, kRootUnitId);
    EXPECT_EQ(info.flags, static_cast<int32>(ParameterInfo::kCanAutomate));
    for (int32 bad : {1, -1, 100}) EXPECT_EQ(controller->getParameterInfo(bad, info), kInvalidArgument);
}

TEST(Parameter, NormalizedIsPlainAndStartsAtTheDefault) {
    auto controller = makeController();
    EXPECT_EQ(controller->getParamNormalized(0), 0.5);
    // These values are exact in single precision, so they survive the narrowing and can be
    // compared with ==.
    for (double v : {0.0, 0.25, 1.0, 0.125}) {
        EXPECT_EQ(controller->normalizedParamToPlain(0, v), v);
        EXPECT_EQ(controller->plainParamToNormalized(0, v), v);
        ASSERT_EQ(controller->setParamNormalized(0, v), kResultOk);
        EXPECT_EQ(controller->getParamNormalized(0), v);
    }
    // The value is the processor's single-precision one.
    ASSERT_EQ(controller->setParamNormalized(0, 0.7), kResultOk);
    // 0.7 has no exact float: it is stored as about 0.69999999, so comparing with the double 0.7
    // would fail.
    EXPECT_EQ(controller->getParamNormalized(0), static_cast<double>(0.7f));
    EXPECT_EQ(controller->setParamNormalized(1, 0.3), kInvalidArgument);
    EXPECT_EQ(controller->getParamNormalized(0), static_cast<double>(0.7f));
    // These calls return a plain value and have no result code, so an unknown ID shows as 0.0.
    EXPECT_EQ(controller->getParamNormalized(1), 0.0);
    EXPECT_EQ(controller->normalizedParamToPlain(1, 0.3), 0.0);
}

TEST(Parameter, DisplayTextIsTheEffectsEightCharacters) {
    auto controller = makeController();
    struct Case {
        double value;
        const char* text;
    };
    // The text comes from the float and is cut, not rounded, after six decimals: 0.7 becomes
    // 0.69999998 and shows as 0.699999. 0.999999999 shows as 1.000000 because its nearest float is
    // already 1. Negative zero shows no sign.
    const Case cases[] = {
        {0.0, "0.000000"}, {0.25, "0.250000"},      {0.5, "0.500000"},  {0.7, "0.699999"},
        {1.0, "1.000000"}, {1.0 / 3.0, "0.333333"}, {-0.0, "0.000000"}, {0.999999999, "1.000000"},
    };
    for (const Case& c : cases) {
        String128 text;
        std::memset(text, 0x55, sizeof text);
        ASSERT_EQ(controller->getParamStringByValue(0, c.value, text), kResultOk);
        EXPECT_EQ(ascii(text), c.text) << c.value;
    }
    String128 text;
    EXPECT_EQ(controller->getParamStringByValue(1, 0.5, text), kInvalidArgument);
    EXPECT_EQ(controller->getParamStringByValue(0, 0.5, nullptr), kInvalidArgument);
}

TEST(Parameter, TypedTextGivesAValue) {
    auto controller = makeController();
    struct Case {
        const char* text;
        bool accepted;
        double value;
    };
    // Numbers outside 0..1 are accepted and clamped (1.5 gives 1, -0.5 gives 0), and spaces around
    // a number are ignored. Trailing letters, empty text, nan and inf are refused.
    const Case cases[] = {
        {"0.25", true, 0.25}, {"0.500000", true, 0.5}, {" 0.75 ", true, 0.75}, {"1", true, 1.0},
        {"1.5", true, 1.0},   {"-0.5", true, 0.0},     {"abc", false, 0.0},    {"", false, 0.0},
        {"0.5x", false, 0.0}, {"nan", false, 0.0},     {"inf", false, 0.0},
    };
    for (const Case& c : cases) {
        std::u16string text = utf16(c.text);
        // No case expects -7, so an accepted text whose value was never written fails the check
        // below.
        ParamValue value = -7.0;
        const tresult answer = controller->getParamValueByString(
            0, const_cast<TChar*>(reinterpret_cast<const TChar*>(text.c_str())), value);
        if (c.accepted) {
            EXPECT_EQ(answer, kResultOk) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_NE(answer, kResultOk) << c.text;
        }
    }
    // Text from a host's display round-trips to the value it shows.
    String128 shown;
    // 0.25 is exact both as a float and in six decimals, so nothing is lost on the way back; 0.7
    // would return as 0.699999.
    ASSERT_EQ(controller->getParamStringByValue(0, 0.25, shown), kResultOk);
    ParamValue value = -1.0;
    ASSERT_EQ(controller->getParamValueByString(0, shown, value), kResultOk);
    EXPECT_EQ(value, 0.25);
    // Not ASCII, no text, another parameter.
    const TChar nonAscii[] = {u'0', u'.', 0x00BD, 0};
    // The text starts with "0.", so a parser that merely stopped at the odd character could
    // wrongly accept it as 0.
    EXPECT_NE(controller->getParamValueByString(0, const_cast<TChar*>(nonAscii), value), kResultOk);
    EXPECT_EQ(controller->getParamValueByString(0, nullptr, value), kInvalidArgument);
    // The text is one parameter 0 has just accepted, so only the ID can cause the refusal.
    EXPECT_EQ(controller->getParamValueByString(1, shown, value), kInvalidArgument);
}

TEST(Parameter, AnUnterminatedTextIsReadNoFurtherThan128Characters) {
    auto controller = makeController();
    // 128 digits and no terminator inside the String128 a host may pass.
    TChar text[129];
    // Indexes 0 to 127 stay '0' and index 128, the first beyond a String128, becomes '5'; the
    // array holds no terminator at all.
    for (auto& c : text) c = u'0';
    text[128] = u'5';
    ParamValue value = -1.0;
    // The 128 zeros alone would parse as 0, so the refusal shows that text with no terminator in
    // that span is not taken as a number.
    EXPECT_NE(controller->getParamValueByString(0, text, value), kResultOk);
}

}  // namespace
}  // namespace conformance3

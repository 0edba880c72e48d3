/*
 * Holds the one parameter value as an atomic float and turns it into the text and bytes a host
 * asks for. Setters and chunk restores store into the atomic; the display and chunk getters each
 * load it once and work on that copy, so a concurrent write cannot mix two values in one answer.
 * The fixed-form text is built digit by digit, with a scientific branch for values too wide for
 * it.
 */
#include "engine/parameter_model.h"

#include <cmath>
#include <cstring>

#include "engine/bounded_copy.h"

namespace mavrel {
namespace {

// Writes the decimal digits of a non-negative whole number below 1e7.
std::size_t writeInteger(double whole, char* out) {
    // Digits come out lowest first and are reversed below; the do-while makes zero yield one
    // digit, "0".
    char digits[16];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(std::fmod(whole, 10.0)));
        whole = std::floor(whole / 10.0);
    } while (whole > 0.0);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

// Out-of-range form: "1.23e+07" or "-1.2e+06", truncated like the fixed form.
void formatScientific(double v, char* text) {
    const bool negative = v < 0.0;
    if (negative) v = -v;
    // For 12345678 the exponent is 7 and the mantissa 1.2345678, giving "1.23e+07".
    int exponent = static_cast<int>(std::floor(std::log10(v)));
    double mantissa = v / std::pow(10.0, exponent);
    // Without this step a mantissa of 10 would make the leading digit the character after '9'.
    if (mantissa >= 10.0) {  // log10 rounding at exact powers of ten
        mantissa /= 10.0;
        ++exponent;
    }
    // The minus sign takes one of the 8 characters, so a negative value gives up a fraction digit:
    // -1234567 becomes "-1.2e+06".
    const int fractionDigits = negative ? 1 : 2;
    char out[16];
    std::size_t n = 0;
    if (negative) out[n++] = '-';
    const int leading = static_cast<int>(mantissa);
    out[n++] = static_cast<char>('0' + leading);
    out[n++] = '.';
    double rest = mantissa - leading;
    for (int i = 0; i < fractionDigits; ++i) {
        rest *= 10.0;
        const int digit = static_cast<int>(rest);
        out[n++] = static_cast<char>('0' + digit);
        rest -= digit;
    }
    out[n++] = 'e';
    out[n++] = '+';
    // Two exponent digits suffice, since a finite float stays below 1e39.
    out[n++] = static_cast<char>('0' + exponent / 10);
    out[n++] = static_cast<char>('0' + exponent % 10);
    out[n] = '\0';
    boundedCopy(text, out, kParameterTextLimit);
}

}  // namespace

void formatParameterDisplay(float value, char* text) {
    double v = static_cast<double>(value);
    if (std::isnan(v)) {
        boundedCopy(text, "nan     ", kParameterTextLimit);
        return;
    }
    if (std::isinf(v)) {
        boundedCopy(text, v < 0.0 ? "-inf    " : "inf     ", kParameterTextLimit);
        return;
    }
    // The limits differ because the sign needs a place. At the extremes, "9999999." and "-999999."
    // fill all 8 characters, so n stays within the limit and the unsigned subtraction below cannot
    // wrap.
    if (v <= -1000000.0 || v >= 10000000.0) {
        formatScientific(v, text);
        return;
    }
    char out[kParameterTextLimit + 1];
    std::size_t n = 0;
    // Negative zero fails this test and prints as "0.000000", while a tiny negative value keeps
    // its sign.
    if (v < 0.0) {
        out[n++] = '-';
        v = -v;
    }
    n += writeInteger(std::floor(v), out + n);
    out[n++] = '.';
    const std::size_t fractionDigits = kParameterTextLimit - n;
    double scale = 1.0;  // 10^n, exact for n <= 8 without trusting a runtime's pow
    for (std::size_t i = 0; i < fractionDigits; ++i) scale *= 10.0;
    // For 0.7f, m is about 699999.988; taking the whole part of each remainder yields 9, 9, 9, 9,
    // 9, 6 from the right, hence "0.699999".
    double m = scale * std::fmod(v, 1.0);
    // Digits from the right; the fraction is truncated, never rounded.
    for (std::size_t i = 0; i < fractionDigits; ++i) {
        char digit = '0';
        if (m > 0.0) {
            digit = static_cast<char>('0' + static_cast<int>(std::fmod(m, 10.0)));
            m /= 10.0;
        }
        out[kParameterTextLimit - 1 - i] = digit;
    }
    out[kParameterTextLimit] = '\0';
    boundedCopy(text, out, kParameterTextLimit);
}

float boundChunkValue(float value) {
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

ParameterModel::ParameterModel() : freq_(kFreqDefault), programName_{}, chunk_{} {
    boundedCopy(programName_, "Default", kProgramNameLimit);
}

void ParameterModel::setParameter(std::int32_t index, float value) {
    // Stored as given, without the 0 to 1 bounding that setChunk applies.
    if (index == 0) freq_.store(value, std::memory_order_relaxed);
}

float ParameterModel::getParameter(std::int32_t index) const {
    return index == 0 ? freq() : 0.0f;
}

void ParameterModel::getParameterName(std::int32_t index, char* text) const {
    if (index == 0 && text != nullptr) boundedCopy(text, kFreqName, kParameterTextLimit);
}

void ParameterModel::getParameterLabel(std::int32_t index, char* text) const {
    if (index == 0 && text != nullptr) boundedCopy(text, kFreqLabel, kParameterTextLimit);
}

void ParameterModel::getParameterDisplay(std::int32_t index, char* text) const {
    if (index == 0 && text != nullptr) formatParameterDisplay(freq(), text);
}

void ParameterModel::setProgramName(const char* name) {
    if (name != nullptr) boundedCopy(programName_, name, kProgramNameLimit);
}

void ParameterModel::getProgramName(char* name) const {
    if (name != nullptr) boundedCopy(name, programName_, kProgramNameLimit);
}

std::int32_t ParameterModel::getChunk(void** data) {
    if (data == nullptr) return 0;
    const float value = freq();
    // The chunk is the float's raw bytes in the machine's own byte order; setChunk reads them back
    // the same way.
    std::memcpy(chunk_, &value, sizeof value);
    *data = chunk_;
    return kChunkSize;
}

std::int32_t ParameterModel::setChunk(const void* data, std::int32_t byteSize) {
    if (data == nullptr || byteSize < kChunkSize) return 0;
    float value;
    std::memcpy(&value, data, sizeof value);
    freq_.store(boundChunkValue(value), std::memory_order_relaxed);
    return 0;
}

}  // namespace mavrel

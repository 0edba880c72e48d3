#include "core/display_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace mavrel {
namespace {

// Writes the decimal digits of a non-negative whole number below 1e7.
std::size_t writeInteger(double whole, char* out) {
    char digits[16];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(std::fmod(whole, 10.0)));
        whole = std::floor(whole / 10.0);
    } while (whole > 0.0);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

DisplayText fromText(const char* text) {
    DisplayText out{};
    std::size_t i = 0;
    for (; i < kDisplayTextLength && text[i] != '\0'; ++i) out[i] = text[i];
    return out;
}

// Out-of-range form: "1.23e+07" or "-1.2e+06", truncated like the fixed form.
// The power of ten is found and divided out with plain IEEE operations (no
// runtime log10 or pow), so every target writes the same digits.
DisplayText scientific(double v) {
    const bool negative = v < 0.0;
    if (negative) v = -v;
    int exponent = 0;
    double scale = 1.0;
    while (v >= scale * 10.0) {
        scale *= 10.0;
        ++exponent;
    }
    double mantissa = v / scale;
    if (mantissa >= 10.0) {  // the scale's own rounding above 1e22
        mantissa /= 10.0;
        ++exponent;
    }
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
    out[n++] = static_cast<char>('0' + exponent / 10);
    out[n++] = static_cast<char>('0' + exponent % 10);
    out[n] = '\0';
    return fromText(out);
}

}  // namespace

DisplayText displayText(float value) {
    double v = static_cast<double>(value);
    if (std::isnan(v)) return fromText("nan     ");
    if (std::isinf(v)) return fromText(v < 0.0 ? "-inf    " : "inf     ");
    if (v <= -1000000.0 || v >= 10000000.0) return scientific(v);

    DisplayText out{};
    std::size_t n = 0;
    if (v < 0.0) {
        out[n++] = '-';
        v = -v;
    }
    n += writeInteger(std::floor(v), out.data() + n);
    out[n++] = '.';
    const std::size_t fractionDigits = kDisplayTextLength - n;
    double scale = 1.0;  // 10^n, exact for n <= 8 without trusting a runtime's pow
    for (std::size_t i = 0; i < fractionDigits; ++i) scale *= 10.0;
    double m = scale * std::fmod(v, 1.0);
    // Digits from the right; the fraction is truncated, never rounded.
    for (std::size_t i = 0; i < fractionDigits; ++i) {
        char digit = '0';
        if (m > 0.0) {
            digit = static_cast<char>('0' + static_cast<int>(std::fmod(m, 10.0)));
            m /= 10.0;
        }
        out[kDisplayTextLength - 1 - i] = digit;
    }
    return out;
}

std::optional<float> parseDisplayText(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // from_chars takes no '+'; a second sign after it is still refused.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace mavrel

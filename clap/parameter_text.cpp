#include "clap/parameter_text.h"

#include <charconv>
#include <cstring>

#include "engine/parameter_model.h"

namespace mavrel::clap {

bool freqValueToText(double value, char* text, std::uint32_t capacity) noexcept {
    if (text == nullptr) return false;
    char display[kParameterTextLimit + 1];
    formatParameterDisplay(static_cast<float>(value), display);
    std::size_t length = std::strlen(display);
    while (length > 0 && display[length - 1] == ' ') --length;
    if (length + 1 > capacity) return false;
    std::memcpy(text, display, length);
    text[length] = '\0';
    return true;
}

bool freqTextToValue(const char* text, double& value) noexcept {
    if (text == nullptr) return false;
    const char* first = text;
    const char* last = text + std::strlen(text);
    while (first < last && *first == ' ') ++first;
    while (last > first && last[-1] == ' ') --last;
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (error != std::errc() || end != last || first == last) return false;
    if (!(parsed >= kFreqMinimum && parsed <= kFreqMaximum)) return false;
    value = parsed;
    return true;
}

}  // namespace mavrel::clap

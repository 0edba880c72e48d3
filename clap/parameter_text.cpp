/*
 * Converts parameter values to host text and back through the core's display functions, adding the
 * buffer and range checks that those leave to the caller.
 */
#include "clap/parameter_text.h"

#include <cstring>

#include "core/display_text.h"
#include "core/parameters.h"

namespace mavrel::clap {

bool valueToText(double value, char* text, std::uint32_t capacity) noexcept {
    if (text == nullptr) return false;
    const DisplayText display = displayText(static_cast<float>(value));
    std::size_t length = std::strlen(display.data());
    while (length > 0 && display[length - 1] == ' ') --length;
    // The terminator counts too: 0.5 gives eight characters and needs a capacity of 9, while
    // infinity, trimmed to "inf", needs 4.
    if (length + 1 > capacity) return false;
    std::memcpy(text, display.data(), length);
    text[length] = '\0';
    return true;
}

bool textToValue(const ParameterInfo& row, const char* text, double& value) noexcept {
    if (text == nullptr) return false;
    const std::optional<float> parsed = parseDisplayText(text);
    if (!parsed || !(*parsed >= row.minimum && *parsed <= row.maximum)) {
        return false;
    }
    value = static_cast<double>(*parsed);
    return true;
}

}  // namespace mavrel::clap

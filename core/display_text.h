#pragma once
// A parameter value as the user reads it, and back. Host-neutral: the text is
// a value of its own; each adapter copies it into its host's buffer by its
// host's rules.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace mavrel {

inline constexpr std::size_t kDisplayTextLength = 8;
// Always kDisplayTextLength characters and a terminator.
using DisplayText = std::array<char, kDisplayTextLength + 1>;

// The truncating fixed-point form, 8 characters: 0.5 -> "0.500000",
// 0.7f -> "0.699999", -0.25 -> "-0.25000", -0.0 -> "0.000000". Values that
// form cannot hold (NaN, infinities, <= -1e6, >= 1e7) get a short scientific
// or symbolic form that still fits: "nan     ", "-inf    ", "1.23e+08",
// "-1.2e+06".
DisplayText displayText(float value);

// The inverse for a user's or host's text: a decimal number (optionally
// signed, with a fraction and an exponent, surrounded by spaces), read as
// the nearest single-precision value, whatever the locale. Anything else,
// texts naming a non-finite value ("nan", "inf") and numbers outside single
// precision's range (1e39, 1e-50) give no value.
std::optional<float> parseDisplayText(std::string_view text);

}  // namespace mavrel

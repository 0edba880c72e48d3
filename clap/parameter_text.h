#pragma once
// "Freq" as text for a CLAP host: the plug-in's own display form without its
// padding, and the way back from a typed number.

#include <cstdint>

namespace mavrel::clap {

// False, writing nothing, when the text and its terminator do not fit.
bool freqValueToText(double value, char* text, std::uint32_t capacity) noexcept;
// A decimal number from 0 to 1, read as the plug-in reads display text (to
// single precision, spaces around it allowed, any locale); false
// for anything else, `value` untouched.
bool freqTextToValue(const char* text, double& value) noexcept;

}  // namespace mavrel::clap

#pragma once
// A parameter's value as text for a CLAP host: the plug-in's own display form
// without its padding, and the way back from a typed number.

#include <cstdint>

#include "core/parameters.h"

namespace mavrel::clap {

// False, writing nothing, when the text and its terminator do not fit.
bool valueToText(double value, char* text, std::uint32_t capacity) noexcept;
// A decimal number within the row's range, read as the plug-in reads display
// text (to single precision, spaces around it allowed, any locale); false
// for anything else, `value` untouched.
bool textToValue(const ParameterInfo& row, const char* text, double& value) noexcept;

}  // namespace mavrel::clap

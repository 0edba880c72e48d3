#pragma once
// Texts crossing the VST3 interface: UTF-16 strings of a fixed capacity and
// the 8-bit ones of the factory records. Every write stays inside the
// capacity and ends with a terminator.

#include <cstddef>

#include "pluginterfaces/base/ftypes.h"

namespace mavrel::vst3 {

// ASCII text into a UTF-16 buffer of `capacity` characters (terminator
// included), cut to capacity - 1 characters.
void copyToUtf16(Steinberg::char16* target, std::size_t capacity, const char* text);

// 8-bit text into a buffer of `capacity` bytes, cut to capacity - 1 and
// zero-filled up to the end.
void copyToChar8(Steinberg::char8* target, std::size_t capacity, const char* text);

// A host's UTF-16 text into ASCII: at most capacity - 1 characters, read up
// to the terminator or `limit` characters. False (target empty) for a null
// text, a character outside ASCII, or a text longer than fits.
bool copyFromUtf16(char* target, std::size_t capacity, const Steinberg::char16* text, std::size_t limit);

}  // namespace mavrel::vst3

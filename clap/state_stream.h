#pragma once
// The state as a CLAP stream carries it: the 4-byte chunk of the VST plug-in
// (the float "Freq" in the machine's byte order), moved in loops because a
// stream may take or give fewer bytes than asked.

#include "sdk/clap/abi.h"

namespace mavrel::clap {

// False when the stream is missing, fails or stops before all four bytes.
bool saveFreq(float freq, const clap_abi::OutputStream* stream) noexcept;
// The chunk's value, bounded as every restore bounds it. False (and `freq`
// untouched) when the stream is missing, fails or ends within the chunk.
bool loadFreq(const clap_abi::InputStream* stream, float& freq) noexcept;

}  // namespace mavrel::clap

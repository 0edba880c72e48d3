#pragma once
// The state as a CLAP stream carries it: the VST plug-in's chunk (each
// parameter as a float in the machine's byte order, core/state_codec.h),
// moved in loops because a stream may take or give fewer bytes than asked.

#include "core/parameter_store.h"
#include "sdk/clap/abi.h"

namespace mavrel::clap {

// False when the stream is missing, fails or stops before the whole chunk.
bool saveState(const ParameterStore& parameters, const clap_abi::OutputStream* stream) noexcept;
// The chunk's values, bounded as every restore bounds them. False (and
// `parameters` untouched) when the stream is missing or fails, or ends before
// the chunk's first value.
bool loadState(const clap_abi::InputStream* stream, ParameterStore& parameters) noexcept;

}  // namespace mavrel::clap

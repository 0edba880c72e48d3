#pragma once
// The state chunk through a host's stream. Streams may move fewer bytes per
// call than asked; each loops until done, the stream stops, or it fails.

#include <optional>

#include "core/state_codec.h"
#include "pluginterfaces/base/ibstream.h"

namespace mavrel::vst3 {

// The values of the chunk a host's stream holds, bounded as every restore
// bounds them; none when the stream fails or ends before the first value.
std::optional<Settings> readChunk(Steinberg::IBStream* stream);

// The number of bytes read into `data`: `size`, or fewer when the stream
// ends first; -1 when the stream is missing or fails.
Steinberg::int32 readUpTo(Steinberg::IBStream* stream, void* data, Steinberg::int32 size);
// True when all `size` bytes were written.
bool writeExactly(Steinberg::IBStream* stream, const void* data, Steinberg::int32 size);

}  // namespace mavrel::vst3

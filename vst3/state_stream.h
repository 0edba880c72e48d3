#pragma once
// The 4-byte state through a host's stream. Streams may move fewer bytes per
// call than asked; both loop until done, the stream stops, or it fails.

#include "pluginterfaces/base/ibstream.h"

namespace mavrel::vst3 {

// True when all `size` bytes were read into `data`.
bool readExactly(Steinberg::IBStream* stream, void* data, Steinberg::int32 size);
// True when all `size` bytes were written.
bool writeExactly(Steinberg::IBStream* stream, const void* data, Steinberg::int32 size);

}  // namespace mavrel::vst3

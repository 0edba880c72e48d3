#include "vst3/state_stream.h"

namespace mavrel::vst3 {

using Steinberg::int32;

int32 readUpTo(Steinberg::IBStream* stream, void* data, int32 size) {
    if (stream == nullptr) return -1;
    auto* bytes = static_cast<unsigned char*>(data);
    int32 done = 0;
    while (done < size) {
        int32 moved = 0;
        if (stream->read(bytes + done, size - done, &moved) != Steinberg::kResultOk) return -1;
        if (moved == 0) break;  // the stream's end
        // A stream answering more than asked for would have written past our buffer's end.
        if (moved < 0 || moved > size - done) return -1;
        done += moved;
    }
    return done;
}

std::optional<Settings> readChunk(Steinberg::IBStream* stream) {
    Chunk chunk;
    const int32 size = readUpTo(stream, chunk.data(), static_cast<int32>(chunk.size()));
    if (size < 0) return std::nullopt;
    return decodeChunk(chunk.data(), size);
}

bool writeExactly(Steinberg::IBStream* stream, const void* data, int32 size) {
    if (stream == nullptr) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    int32 done = 0;
    while (done < size) {
        int32 moved = 0;
        // The interface takes a non-const buffer; a stream only reads it.
        if (stream->write(const_cast<unsigned char*>(bytes + done), size - done, &moved) != Steinberg::kResultOk) {
            return false;
        }
        if (moved <= 0 || moved > size - done) return false;
        done += moved;
    }
    return true;
}

}  // namespace mavrel::vst3

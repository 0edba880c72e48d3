/*
 * Moves the parameter chunk between the store and a host stream. Saving encodes the settings once,
 * before the first write, so partial writes continue through the same bytes; loading collects into
 * a local chunk and assigns only after decoding.
 */
#include "clap/state_stream.h"

#include "core/state_codec.h"

namespace mavrel::clap {

bool saveState(const ParameterStore& parameters, const clap_abi::OutputStream* stream) noexcept {
    if (stream == nullptr || stream->write == nullptr) return false;
    const Chunk chunk = encodeChunk(parameters.settings());
    std::uint64_t done = 0;
    while (done < chunk.size()) {
        const std::uint64_t wanted = chunk.size() - done;
        const std::int64_t moved = stream->write(stream, chunk.data() + done, wanted);
        if (moved <= 0 || static_cast<std::uint64_t>(moved) > wanted) return false;
        done += static_cast<std::uint64_t>(moved);
    }
    return true;
}

// Reads up to a whole chunk; a stream that ends sooner holds a shorter chunk,
// which the codec takes if it holds the first value.
bool loadState(const clap_abi::InputStream* stream, ParameterStore& parameters) noexcept {
    if (stream == nullptr || stream->read == nullptr) return false;
    Chunk chunk;
    std::uint64_t done = 0;
    while (done < chunk.size()) {
        const std::uint64_t wanted = chunk.size() - done;
        const std::int64_t moved = stream->read(stream, chunk.data() + done, wanted);
        // Zero ends the stream. This test must precede the next one, which treats zero as failure
        // and so rejects a stream with fewer than kChunkMinimumSize bytes.
        if (moved == 0 && done >= kChunkMinimumSize) break;
        if (moved <= 0 || static_cast<std::uint64_t>(moved) > wanted) return false;
        done += static_cast<std::uint64_t>(moved);
    }
    // Passing done, not the chunk's full size, keeps the decoder to bytes the stream delivered.
    const std::optional<Settings> values =
        decodeChunk(chunk.data(), static_cast<std::int64_t>(done));
    if (!values) return false;
    parameters.assign(*values);
    return true;
}

}  // namespace mavrel::clap

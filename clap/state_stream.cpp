#include "clap/state_stream.h"

#include "core/state_codec.h"

namespace mavrel::clap {

bool saveFreq(float freq, const clap_abi::OutputStream* stream) noexcept {
    if (stream == nullptr || stream->write == nullptr) return false;
    const Chunk chunk = encodeChunk(freq);
    std::uint64_t done = 0;
    while (done < chunk.size()) {
        const std::uint64_t wanted = chunk.size() - done;
        const std::int64_t moved = stream->write(stream, chunk.data() + done, wanted);
        if (moved <= 0 || static_cast<std::uint64_t>(moved) > wanted) return false;
        done += static_cast<std::uint64_t>(moved);
    }
    return true;
}

bool loadFreq(const clap_abi::InputStream* stream, float& freq) noexcept {
    if (stream == nullptr || stream->read == nullptr) return false;
    Chunk chunk;
    std::uint64_t done = 0;
    while (done < chunk.size()) {
        const std::uint64_t wanted = chunk.size() - done;
        const std::int64_t moved = stream->read(stream, chunk.data() + done, wanted);
        if (moved <= 0 || static_cast<std::uint64_t>(moved) > wanted) return false;
        done += static_cast<std::uint64_t>(moved);
    }
    const std::optional<float> value = decodeChunk(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    if (!value) return false;
    freq = *value;
    return true;
}

}  // namespace mavrel::clap

#include "clap/state_stream.h"

#include <cstring>

#include "engine/parameter_model.h"

namespace mavrel::clap {

bool saveFreq(float freq, const clap_abi::OutputStream* stream) noexcept {
    if (stream == nullptr || stream->write == nullptr) return false;
    unsigned char bytes[kChunkSize];
    std::memcpy(bytes, &freq, sizeof bytes);
    std::uint64_t done = 0;
    while (done < sizeof bytes) {
        const std::uint64_t wanted = sizeof bytes - done;
        const std::int64_t moved = stream->write(stream, bytes + done, wanted);
        if (moved <= 0 || static_cast<std::uint64_t>(moved) > wanted) return false;
        done += static_cast<std::uint64_t>(moved);
    }
    return true;
}

bool loadFreq(const clap_abi::InputStream* stream, float& freq) noexcept {
    if (stream == nullptr || stream->read == nullptr) return false;
    unsigned char bytes[kChunkSize];
    std::uint64_t done = 0;
    while (done < sizeof bytes) {
        const std::uint64_t wanted = sizeof bytes - done;
        const std::int64_t moved = stream->read(stream, bytes + done, wanted);
        if (moved <= 0 || static_cast<std::uint64_t>(moved) > wanted) return false;
        done += static_cast<std::uint64_t>(moved);
    }
    float value;
    std::memcpy(&value, bytes, sizeof value);
    freq = boundChunkValue(value);
    return true;
}

}  // namespace mavrel::clap

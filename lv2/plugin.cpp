/*
 * Stores the buffer pointers the host connects and, on each run, turns the control ports into one
 * Settings value and passes the audio to the stereo processor. Pointers are kept, not the data
 * behind them, so they must still be valid when run is called.
 */
#include "lv2/plugin.h"

#include <algorithm>
#include <limits>

#include "core/parameters.h"

namespace mavrel::lv2 {

Mavrel::Mavrel(double sampleRate) : sampleRate_(sampleRate) {}

void Mavrel::connectPort(std::uint32_t port, void* data) {
    switch (port) {
        case kPortInputLeft: inputLeft_ = static_cast<const float*>(data); break;
        case kPortInputRight: inputRight_ = static_cast<const float*>(data); break;
        case kPortOutputLeft: outputLeft_ = static_cast<float*>(data); break;
        case kPortOutputRight: outputRight_ = static_cast<float*>(data); break;
        default:
            // Control ports start at 4, so port 4 fills controls_[0]; the upper bound keeps the
            // index inside the array.
            if (port >= kFirstControlPort && port < kPortCount) {
                controls_[port - kFirstControlPort] = static_cast<const float*>(data);
            }
            break;
    }
}

void Mavrel::run(std::uint32_t frames) {
    if (inputLeft_ == nullptr || inputRight_ == nullptr || outputLeft_ == nullptr || outputRight_ == nullptr) {
        return;
    }
    // Gathered once before the loop, so all pieces of a cycle use the same settings.
    const Settings settings = collectSettings([this](const ParameterInfo& row) {
        const float* port = controls_[row.id];
        return port != nullptr ? *port : row.defaultValue;
    });
    // The processor counts frames in a signed 32-bit word; a longer cycle (no
    // host asks for one) goes through in pieces it can count.
    constexpr std::uint32_t kMaxPiece = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    std::uint32_t done = 0;
    // 4294967295 frames go through as 2147483647, 2147483647 and 1; zero frames skip the loop.
    while (done < frames) {
        const std::uint32_t piece = std::min(frames - done, kMaxPiece);
        processor_.processFloat(inputLeft_ + done, inputRight_ + done, outputLeft_ + done, outputRight_ + done,
                                static_cast<std::int32_t>(piece), settings, sampleRate_);
        done += piece;
    }
}

}  // namespace mavrel::lv2

#pragma once
// The LV2 plug-in instance: the host's port connections and one stereo
// processor, run once per host cycle. Ports are numbered as in Mavrel.ttl.

#include <cstdint>

#include "engine/stereo_processor.h"

namespace mavrel::lv2 {

enum Port : std::uint32_t {
    kPortInputLeft = 0,
    kPortInputRight = 1,
    kPortOutputLeft = 2,
    kPortOutputRight = 3,
    kPortFreq = 4,
    kPortCount = 5,
};

class Mavrel {
public:
    // The processor draws its two noise seeds from rand() here, as the VST
    // instance does when it is made.
    explicit Mavrel(double sampleRate);

    // A port number past the last is ignored; null disconnects the port.
    void connectPort(std::uint32_t port, void* data);

    // Reads "Freq" once and processes the block. While any audio port is
    // unconnected nothing is read, written or changed; an unconnected "Freq"
    // port reads as the default.
    void run(std::uint32_t frames);

private:
    double sampleRate_;
    const float* inputLeft_ = nullptr;
    const float* inputRight_ = nullptr;
    float* outputLeft_ = nullptr;
    float* outputRight_ = nullptr;
    const float* freq_ = nullptr;
    StereoProcessor processor_;
};

}  // namespace mavrel::lv2

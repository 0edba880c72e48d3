#pragma once
// The LV2 plug-in instance: the host's port connections and one stereo
// processor, run once per host cycle. Ports are numbered as in Mavrel.ttl
// (lv2/ports.h).

#include <cstdint>

#include "core/parameters.h"
#include "engine/stereo_processor.h"
#include "lv2/ports.h"

namespace mavrel::lv2 {

class Mavrel {
public:
    // The processor draws its two noise seeds from rand() here, as the VST
    // instance does when it is made.
    explicit Mavrel(double sampleRate);

    // A port number past the last is ignored; null disconnects the port.
    void connectPort(std::uint32_t port, void* data);

    // Reads each control port once and processes the block. While any audio
    // port is unconnected nothing is read, written or changed; an unconnected
    // control port reads as its parameter's default.
    void run(std::uint32_t frames);

private:
    double sampleRate_;
    const float* inputLeft_ = nullptr;
    const float* inputRight_ = nullptr;
    float* outputLeft_ = nullptr;
    float* outputRight_ = nullptr;
    const float* controls_[kParameterCount] = {};  // by table row
    StereoProcessor processor_;
};

}  // namespace mavrel::lv2

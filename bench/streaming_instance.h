#pragma once
// One instance of a format as the many-instances benchmarks run it: loaded
// through its entry as the renderer loads it (the renderer's default module,
// found from the program's own folder, so a benchmark runs from any
// directory), started for 512-frame stereo blocks in single precision at
// 44.1 kHz with the parameter table's defaults, and fed block by block from
// its own place in a streaming signal.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bench/streaming_input.h"
#include "tools/render/effect_host.h"
#include "tools/render/formats.h"

namespace mavrel::bench {

class StreamingInstance {
public:
    static constexpr int kFrames = 512;
    static constexpr double kRate = 44100.0;

    // Null, with the reason in error, when the module cannot be loaded or
    // started. Instance `index` starts its own distance into the signal, so
    // no two instances render the same audio.
    static std::unique_ptr<StreamingInstance> open(const render::FormatRow& format,
                                                   const StreamingSignal<float>& signal, int index,
                                                   std::string& error) {
        auto host = format.open(render::defaultModule(format), error);
        if (!host || !host->start(kRate, 2, kFrames, error)) return nullptr;
        host->setParameters(render::defaultParameterValues());
        return std::unique_ptr<StreamingInstance>(
            new StreamingInstance(std::move(host), signal, index));
    }

    // The next block of the signal through the module.
    bool processBlock(std::string& error) {
        const std::size_t at = cursor_.take(kFrames);
        // The modules read their inputs only; the interface just does not say so.
        float* inputs[2] = {const_cast<float*>(signal_.at(at, 0)),
                            const_cast<float*>(signal_.at(at, 1))};
        float* outputs[2] = {out_.data(), out_.data() + kFrames};
        return host_->process(inputs, outputs, kFrames, error);
    }

private:
    StreamingInstance(std::unique_ptr<render::EffectHost> host,
                      const StreamingSignal<float>& signal, int index)
        : host_(std::move(host)), signal_(signal), out_(2 * kFrames) {
        cursor_.take(static_cast<std::size_t>(index) * 524'287);
    }

    std::unique_ptr<render::EffectHost> host_;
    const StreamingSignal<float>& signal_;
    StreamCursor cursor_;
    std::vector<float> out_;
};

}  // namespace mavrel::bench

#pragma once
// One CLAP instance of the effect: the plug-in record a host drives, the
// lifecycle it may walk, and the engine it forwards to. Calls in a stage that
// does not allow them are refused with the interface's failure answer (false,
// null or an error status) and change nothing.
//
//   created --init--> initialised --activate--> active --start_processing--> processing
//
// The parameters live in the core's store, one atomic 32-bit word each: state
// loads and flushes on the main thread may meet the audio thread's reads.

#include <atomic>
#include <cstdint>

#include "core/parameter_store.h"
#include "engine/stereo_processor.h"
#include "sdk/clap/abi.h"

namespace mavrel::clap {

// The two channels of a main port in one precision.
template <typename Sample>
struct StereoPorts {
    const Sample* in[2];
    Sample* out[2];
};

class Plugin {
public:
    // Seeds the engine's noise words from rand(), as every Mavrel instance does.
    Plugin() noexcept;

    const clap_abi::Plugin* record() const noexcept { return &record_; }
    // The instance behind a record this adapter made, or null.
    static Plugin* from(const clap_abi::Plugin* record) noexcept;

    bool init() noexcept;
    void destroy() noexcept;
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames) noexcept;
    void deactivate() noexcept;
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    std::int32_t process(const clap_abi::Process* process) noexcept;
    const void* extension(const char* id) const noexcept;

    bool isInitialised() const noexcept { return stage_.load() != Stage::created; }
    bool isProcessing() const noexcept { return stage_.load() == Stage::processing; }

    // The parameters as the store holds them (a restored state; the values
    // the host reads back).
    ParameterStore& parameters() noexcept { return parameters_; }
    const ParameterStore& parameters() const noexcept { return parameters_; }
    // Every parameter event in the list (others are skipped).
    void applyEvents(const clap_abi::InputEvents* events) noexcept;

private:
    enum class Stage { created, initialised, active, processing };

    void applyEvent(const clap_abi::EventHeader* event) noexcept;
    std::int32_t withoutAudio(std::uint32_t frames, const clap_abi::InputEvents* events) noexcept;
    template <typename Sample>
    std::int32_t runSplit(const StereoPorts<Sample>& ports, std::uint32_t frames,
                          const clap_abi::InputEvents* events) noexcept;

    clap_abi::Plugin record_;
    std::atomic<Stage> stage_;
    mavrel::ParameterStore parameters_;
    double sampleRate_;
    mavrel::StereoProcessor processor_;
};

}  // namespace mavrel::clap

#pragma once
// One CLAP instance of the effect: the plug-in record a host drives, the
// lifecycle it may walk, and the engine it forwards to. Calls in a stage that
// does not allow them are refused with the interface's failure answer (false,
// null or an error status) and change nothing.
//
//   created --init--> initialised --activate--> active --start_processing--> processing
//
// The brackets above each host-facing function (here, and on the C callbacks
// in plugin.cpp, entry.cpp and extensions.cpp) give the thread and state the
// CLAP interface calls it in, as its headers write them.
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

class Mavrel {
public:
    // Seeds the engine's noise words from rand(), as every Mavrel instance does.
    Mavrel() noexcept;

    const clap_abi::Plugin* record() const noexcept { return &record_; }
    // The instance behind a record this adapter made, or null.
    static Mavrel* from(const clap_abi::Plugin* record) noexcept;

    // [main-thread]
    bool init() noexcept;
    // [main-thread]
    void destroy() noexcept;
    // [main-thread & !active]
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames) noexcept;
    // [main-thread & active]
    void deactivate() noexcept;
    // [audio-thread & active & !processing]
    bool startProcessing() noexcept;
    // [audio-thread & active & processing]
    void stopProcessing() noexcept;
    // [audio-thread & active]
    void reset() noexcept;
    // [audio-thread & active & processing]
    std::int32_t process(const clap_abi::Process* process) noexcept;
    // [thread-safe]
    const void* extension(const char* id) const noexcept;

    bool isInitialised() const noexcept { return stage_.load() != Stage::created; }
    bool isProcessing() const noexcept { return stage_.load() == Stage::processing; }

    // The parameters as the store holds them (a restored state; the values
    // the host reads back).
    ParameterStore& parameters() noexcept { return parameters_; }
    const ParameterStore& parameters() const noexcept { return parameters_; }
    // Every parameter event in the list (others are skipped).
    // [active ? audio-thread : main-thread]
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

#include "clap/plugin.h"

#include <cmath>
#include <cstring>

#include "clap/descriptor.h"
#include "clap/extensions.h"
#include "core/sample_rate.h"

namespace mavrel::clap {
namespace {

using clap_abi::AudioBuffer;
using clap_abi::EventHeader;
using clap_abi::InputEvents;
using clap_abi::ParamValueEvent;

// Engine calls take signed frame counts.
constexpr std::uint32_t kLargestRun = 1u << 30;

// [main-thread]
bool CLAP_CALL initThunk(const clap_abi::Plugin* p) {
    Mavrel* plugin = Mavrel::from(p);
    return plugin != nullptr && plugin->init();
}
// [main-thread]
void CLAP_CALL destroyThunk(const clap_abi::Plugin* p) {
    if (Mavrel* plugin = Mavrel::from(p)) plugin->destroy();
}
// [main-thread & !active]
bool CLAP_CALL activateThunk(const clap_abi::Plugin* p, double rate, std::uint32_t minFrames,
                             std::uint32_t maxFrames) {
    Mavrel* plugin = Mavrel::from(p);
    return plugin != nullptr && plugin->activate(rate, minFrames, maxFrames);
}
// [main-thread & active]
void CLAP_CALL deactivateThunk(const clap_abi::Plugin* p) {
    if (Mavrel* plugin = Mavrel::from(p)) plugin->deactivate();
}
// [audio-thread & active & !processing]
bool CLAP_CALL startProcessingThunk(const clap_abi::Plugin* p) {
    Mavrel* plugin = Mavrel::from(p);
    return plugin != nullptr && plugin->startProcessing();
}
// [audio-thread & active & processing]
void CLAP_CALL stopProcessingThunk(const clap_abi::Plugin* p) {
    if (Mavrel* plugin = Mavrel::from(p)) plugin->stopProcessing();
}
// [audio-thread & active]
void CLAP_CALL resetThunk(const clap_abi::Plugin* p) {
    if (Mavrel* plugin = Mavrel::from(p)) plugin->reset();
}
// [audio-thread & active & processing]
std::int32_t CLAP_CALL processThunk(const clap_abi::Plugin* p, const clap_abi::Process* process) {
    Mavrel* plugin = Mavrel::from(p);
    return plugin != nullptr ? plugin->process(process) : clap_abi::kProcessError;
}
// [thread-safe]
const void* CLAP_CALL getExtensionThunk(const clap_abi::Plugin* p, const char* id) {
    Mavrel* plugin = Mavrel::from(p);
    return plugin != nullptr ? plugin->extension(id) : nullptr;
}
// [main-thread]
void CLAP_CALL onMainThreadThunk(const clap_abi::Plugin*) {}

// The channels of a main port, or false when any is missing.
template <typename Sample>
bool channelsOf(Sample* const* in, Sample* const* out, StereoPorts<Sample>& ports) {
    if (in == nullptr || out == nullptr) return false;
    if (in[0] == nullptr || in[1] == nullptr || out[0] == nullptr || out[1] == nullptr)
        return false;
    ports = {{in[0], in[1]}, {out[0], out[1]}};
    return true;
}

}  // namespace

Mavrel::Mavrel() noexcept
    : record_{&descriptor(),
              this,
              initThunk,
              destroyThunk,
              activateThunk,
              deactivateThunk,
              startProcessingThunk,
              stopProcessingThunk,
              resetThunk,
              processThunk,
              getExtensionThunk,
              onMainThreadThunk},
      stage_(Stage::created),
      sampleRate_(kDefaultSampleRate) {}

Mavrel* Mavrel::from(const clap_abi::Plugin* record) noexcept {
    if (record == nullptr || record->desc != &descriptor() || record->pluginData == nullptr) {
        return nullptr;
    }
    Mavrel* plugin = static_cast<Mavrel*>(record->pluginData);
    return plugin->record() == record ? plugin : nullptr;
}

bool Mavrel::init() noexcept {
    Stage expected = Stage::created;
    return stage_.compare_exchange_strong(expected, Stage::initialised);
}

// A host that destroys an active instance gets it deactivated first.
void Mavrel::destroy() noexcept {
    stopProcessing();
    deactivate();
    record_.pluginData = nullptr;
    delete this;
}

// Nothing to allocate: the engine's state is fixed in size. The rate follows
// the core's rule; the frame bounds must be ordered.
bool Mavrel::activate(double sampleRate, std::uint32_t minFrames,
                      std::uint32_t maxFrames) noexcept {
    if (stage_.load() != Stage::initialised) return false;
    if (!isAcceptedSampleRate(sampleRate) || minFrames > maxFrames) return false;
    sampleRate_ = sampleRate;
    stage_.store(Stage::active);
    return true;
}

void Mavrel::deactivate() noexcept {
    Stage expected = Stage::active;
    stage_.compare_exchange_strong(expected, Stage::initialised);
}

bool Mavrel::startProcessing() noexcept {
    Stage expected = Stage::active;
    return stage_.compare_exchange_strong(expected, Stage::processing);
}

void Mavrel::stopProcessing() noexcept {
    Stage expected = Stage::processing;
    stage_.compare_exchange_strong(expected, Stage::active);
}

// The filters start again from zero; the parameters and the noise words carry on.
void Mavrel::reset() noexcept {
    if (stage_.load() == Stage::created) return;
    processor_.left = ChannelState{};
    processor_.right = ChannelState{};
}

void Mavrel::applyEvent(const EventHeader* event) noexcept {
    if (event == nullptr || event->spaceId != clap_abi::kCoreEventSpace ||
        event->type != clap_abi::kEventParamValue || event->size < sizeof(ParamValueEvent)) {
        return;
    }
    // A plain value, stored as it is, like every format stores it; the engine
    // stays defined for any value. IDs the table lacks change nothing.
    const auto* change = reinterpret_cast<const ParamValueEvent*>(event);
    parameters_.set(change->paramId, static_cast<float>(change->value));
}

void Mavrel::applyEvents(const InputEvents* events) noexcept {
    if (events == nullptr || events->size == nullptr || events->get == nullptr) return;
    const std::uint32_t count = events->size(events);
    for (std::uint32_t i = 0; i < count; ++i) applyEvent(events->get(events, i));
}

// The main ports in the precision the host chose: 64-bit when both sides
// carry 64-bit buffers, else 32-bit; null channels leave nothing usable.
std::int32_t Mavrel::process(const clap_abi::Process* process) noexcept {
    if (process == nullptr || stage_.load() != Stage::processing) return clap_abi::kProcessError;
    const std::uint32_t frames = process->framesCount;
    const InputEvents* events = process->inEvents;
    if (process->audioInputs != nullptr && process->audioOutputs != nullptr &&
        process->audioInputsCount >= 1 && process->audioOutputsCount >= 1) {
        const AudioBuffer& in = process->audioInputs[0];
        AudioBuffer& out = process->audioOutputs[0];
        if (in.channelCount >= 2 && out.channelCount >= 2) {
            if (in.data64 != nullptr && out.data64 != nullptr) {
                StereoPorts<double> ports{};
                if (!channelsOf(in.data64, out.data64, ports)) return withoutAudio(frames, events);
                out.constantMask = 0;
                return runSplit(ports, frames, events);
            }
            if (in.data32 != nullptr && out.data32 != nullptr) {
                StereoPorts<float> ports{};
                if (!channelsOf(in.data32, out.data32, ports)) return withoutAudio(frames, events);
                out.constantMask = 0;
                return runSplit(ports, frames, events);
            }
        }
    }
    return withoutAudio(frames, events);
}

// Without usable audio buffers the events still apply; a block that has
// frames to process answers an error (nothing is written).
std::int32_t Mavrel::withoutAudio(std::uint32_t frames, const InputEvents* events) noexcept {
    applyEvents(events);
    return frames > 0 ? clap_abi::kProcessError : clap_abi::kProcessContinue;
}

// The block is cut at each event's frame, so every part runs with one set of
// values: an event at frame t takes effect from sample t on. Events out of
// order take effect where they are met; events at or past the end apply
// after the last sample.
template <typename Sample>
std::int32_t Mavrel::runSplit(const StereoPorts<Sample>& ports, std::uint32_t frames,
                              const InputEvents* events) noexcept {
    const bool haveEvents = events != nullptr && events->size != nullptr && events->get != nullptr;
    const std::uint32_t eventCount = haveEvents ? events->size(events) : 0;
    std::uint32_t position = 0;
    std::uint32_t next = 0;
    while (position < frames) {
        std::uint32_t end = frames;
        while (next < eventCount) {
            const EventHeader* event = events->get(events, next);
            if (event != nullptr && event->time > position) {
                if (event->time < end) end = event->time;
                break;
            }
            applyEvent(event);
            ++next;
        }
        const Settings settings = parameters_.settings();
        while (position < end) {
            const std::uint32_t run = end - position < kLargestRun ? end - position : kLargestRun;
            processor_.process(ports.in[0] + position, ports.in[1] + position,
                               ports.out[0] + position, ports.out[1] + position,
                               static_cast<std::int32_t>(run), settings, sampleRate_);
            position += run;
        }
    }
    for (; next < eventCount; ++next) applyEvent(events->get(events, next));
    return clap_abi::kProcessContinue;
}

const void* Mavrel::extension(const char* id) const noexcept {
    if (id == nullptr || !isInitialised()) return nullptr;
    return findExtension(id);
}

}  // namespace mavrel::clap

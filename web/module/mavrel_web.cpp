// The engine as a WebAssembly module for the web player: plain C exports over
// one stereo processor and one Audio Unit channel, working on buffers inside
// the module's memory that the page fills and reads. The noise words are
// always given by the caller (the page draws them from its own source), so a
// render can be repeated anywhere, the Linux plug-ins included.
#include <cstdint>
#include <vector>

#include "core/parameters.h"
#include "core/sample_rate.h"
#include "engine/channel_block.h"
#include "engine/exact_fma.h"
#include "engine/extended_dither.h"
#include "engine/noise.h"
#include "engine/stereo_processor.h"
#include "tools/render/default_signal.h"

#define MAVREL_EXPORT(name) extern "C" __attribute__((export_name(#name), visibility("default")))

namespace {

constexpr std::int32_t kMaxFrames = 16384;

float floatBuffers[4][kMaxFrames];    // input left, input right, output left, output right
double doubleBuffers[4][kMaxFrames];  // the same for the double path
mavrel::StereoProcessor processor;
mavrel::ChannelState channel;
std::uint32_t channelNoise = 1;

bool usableFrames(std::int32_t frames) { return frames >= 0 && frames <= kMaxFrames; }

}  // namespace

MAVREL_EXPORT(mavrel_max_frames) std::int32_t mavrelMaxFrames() { return kMaxFrames; }

// Buffer 0..3 of either precision, or null for any other index.
MAVREL_EXPORT(mavrel_float_buffer) float* mavrelFloatBuffer(std::int32_t index) {
    return index >= 0 && index < 4 ? floatBuffers[index] : nullptr;
}
MAVREL_EXPORT(mavrel_double_buffer) double* mavrelDoubleBuffer(std::int32_t index) {
    return index >= 0 && index < 4 ? doubleBuffers[index] : nullptr;
}

// Both channels back to zero with the given words; 0 (refused, nothing
// changed) when a word is 0, the one word the noise can never hold.
MAVREL_EXPORT(mavrel_reset) std::int32_t mavrelReset(std::uint32_t noiseL, std::uint32_t noiseR) {
    if (noiseL == 0 || noiseR == 0) return 0;
    processor.left = mavrel::ChannelState{};
    processor.right = mavrel::ChannelState{};
    processor.noiseL = noiseL;
    processor.noiseR = noiseR;
    return 1;
}

MAVREL_EXPORT(mavrel_noise_left) std::uint32_t mavrelNoiseLeft() { return processor.noiseL; }
MAVREL_EXPORT(mavrel_noise_right) std::uint32_t mavrelNoiseRight() { return processor.noiseR; }

// The VST plug-in's calls: the rate is the single-precision value the VST
// base keeps. Answer 1 when processed, 0 (nothing touched) for a frame count
// outside 0..mavrel_max_frames or an unusable rate.
MAVREL_EXPORT(mavrel_process_float)
std::int32_t mavrelProcessFloat(std::int32_t frames, float freq, float sampleRate) {
    if (!usableFrames(frames) || !mavrel::isAcceptedSampleRate(sampleRate)) return 0;
    processor.processFloat(floatBuffers[0], floatBuffers[1], floatBuffers[2], floatBuffers[3],
                           frames, {freq}, static_cast<double>(sampleRate));
    return 1;
}

MAVREL_EXPORT(mavrel_process_double)
std::int32_t mavrelProcessDouble(std::int32_t frames, float freq, float sampleRate) {
    if (!usableFrames(frames) || !mavrel::isAcceptedSampleRate(sampleRate)) return 0;
    processor.processDouble(doubleBuffers[0], doubleBuffers[1], doubleBuffers[2], doubleBuffers[3],
                            frames, {freq}, static_cast<double>(sampleRate));
    return 1;
}

// One Audio Unit channel: float buffer 0 in, float buffer 2 out.
MAVREL_EXPORT(mavrel_channel_reset) std::int32_t mavrelChannelReset(std::uint32_t noise) {
    if (noise == 0) return 0;
    channel = mavrel::ChannelState{};
    channelNoise = noise;
    return 1;
}

MAVREL_EXPORT(mavrel_channel_process)
std::int32_t mavrelChannelProcess(std::int32_t frames, float freq, double sampleRate) {
    if (!usableFrames(frames) || !mavrel::isAcceptedSampleRate(sampleRate)) return 0;
    mavrel::processChannelBlock(channel, channelNoise, floatBuffers[0], floatBuffers[2],
                                static_cast<std::uint32_t>(frames), 1, {freq}, sampleRate);
    return 1;
}

// The parameter table, for the page's controls.
MAVREL_EXPORT(mavrel_parameter_count) std::int32_t mavrelParameterCount() {
    return static_cast<std::int32_t>(mavrel::kParameterCount);
}

namespace {
const mavrel::ParameterInfo* row(std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < mavrel::kParameterCount
               ? &mavrel::kParameters[index]
               : nullptr;
}
}  // namespace

MAVREL_EXPORT(mavrel_parameter_name) const char* mavrelParameterName(std::int32_t index) {
    return row(index) ? row(index)->name : nullptr;
}
MAVREL_EXPORT(mavrel_parameter_symbol) const char* mavrelParameterSymbol(std::int32_t index) {
    return row(index) ? row(index)->symbol : nullptr;
}
MAVREL_EXPORT(mavrel_parameter_minimum) float mavrelParameterMinimum(std::int32_t index) {
    return row(index) ? row(index)->minimum : 0.0f;
}
MAVREL_EXPORT(mavrel_parameter_maximum) float mavrelParameterMaximum(std::int32_t index) {
    return row(index) ? row(index)->maximum : 0.0f;
}
MAVREL_EXPORT(mavrel_parameter_default) float mavrelParameterDefault(std::int32_t index) {
    return row(index) ? row(index)->defaultValue : 0.0f;
}

// The arithmetic the differential tests compare with the native build.
MAVREL_EXPORT(mavrel_software_fma) double mavrelSoftwareFma(double a, double b, double c) {
    return mavrel::softwareFma(a, b, c);
}
MAVREL_EXPORT(mavrel_dither) float mavrelDither(double y, std::uint32_t word) {
    return mavrel::ditherToFloat(y, word);
}
MAVREL_EXPORT(mavrel_dither_extended) float mavrelDitherExtended(double y, std::uint32_t word) {
    return mavrel::ditherToFloatExtended(y, word);
}

// The renderer's built-in 6 s test signal (44.1 kHz stereo), made once: its
// frames from `first` on, up to mavrel_max_frames of them, into float buffers
// 0 and 1. Answers how many were written (0 past the end). Its tones come
// from this build's sin and exp, so its last bits may differ from the
// renderer's; it is for listening and timing, not for comparisons.
MAVREL_EXPORT(mavrel_default_signal_frames) std::int32_t mavrelDefaultSignalFrames() {
    return 6 * mavrel::render::kDefaultSignalRate;
}

MAVREL_EXPORT(mavrel_default_signal)
std::int32_t mavrelDefaultSignal(std::int32_t first) {
    static const std::vector<double> signal = mavrel::render::defaultSignal();
    const std::int32_t total = static_cast<std::int32_t>(signal.size() / 2);
    if (first < 0 || first >= total) return 0;
    const std::int32_t frames = total - first < kMaxFrames ? total - first : kMaxFrames;
    for (std::int32_t i = 0; i < frames; ++i) {
        floatBuffers[0][i] = static_cast<float>(signal[2 * static_cast<std::size_t>(first + i)]);
        floatBuffers[1][i] =
            static_cast<float>(signal[2 * static_cast<std::size_t>(first + i) + 1]);
    }
    return frames;
}

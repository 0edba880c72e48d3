#pragma once
// What the Audio Unit host tests share: the unit opened through the module's
// entry, the engine reference its audio is compared with bit for bit, the
// host's input feed and output buffers, and the fixture most tests render
// through. Each test seeds rand() before the unit draws, and the reference
// draws in channel order after the same seed.
//
// The tests reach the module only through auModuleEntry() (module_entry.h):
// they speak to it through the entry's selectors and nothing else.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/channel_kernel.h"
#include "engine/extended_dither.h"
#include "engine/noise.h"
#include "hosting/au/au_host.h"
#include "tests/au/module_entry.h"
#include "tests/support/bits.h"
#include "tests/support/status_codes.h"

namespace mavrel::test::au_host {

// What every host test speaks in: the host library's types, the exact
// comparison of bits and the platform's statuses.
using mavrel::hosting::AuInstance;
using mavrel::hosting::BufferList;
using mavrel::hosting::floatFormat;
using mavrel::test::bitsOf;
using namespace mavrel::test::au_status;

// A new instance through the module's entry; a failure is reported.
std::unique_ptr<AuInstance> openUnit();
// Parameter 0 of the global scope.
float parameter(const AuInstance& unit);

// ---------------------------------------------------------------- reference

struct Reference {
    std::vector<mavrel::ChannelState> states;
    std::vector<std::uint32_t> words;

    // Kernels reset in channel order after srand(seed).
    void seed(unsigned seed, std::size_t channels) {
        std::srand(seed);
        drawNext(channels);
    }
    void drawNext(std::size_t channels) {
        states.assign(channels, mavrel::ChannelState{});
        words.clear();
        for (std::size_t c = 0; c < channels; ++c) words.push_back(mavrel::seedNoise());
    }
    float step(std::size_t c, float in, double k) {
        const double x = mavrel::replaceSilence(static_cast<double>(in), words[c]);
        const double y = mavrel::processSample(states[c], x, k);
        words[c] = mavrel::advanceNoise(words[c]);
        return mavrel::ditherToFloatExtended(y, words[c]);
    }
};

// ---------------------------------------------------------------- host side

// How the input supplier treats the list it is handed.
enum class Supply { Fills, Fails, AddsABuffer, NullsData, Shortens, UsesItsOwnMemory };
inline constexpr OSStatus kSupplierFailure = -1234;

// The host's input: one signal per channel, handed out slice after slice.
struct Feed {
    std::vector<std::vector<float>> channels;
    std::size_t position = 0;
    bool flagSilent = false;
    int pulls = 0;
    Supply supply = Supply::Fills;
    std::vector<std::vector<float>> own;  // the supplier's memory, for UsesItsOwnMemory

    // The render callback: refCon is the feed.
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* data);
    // A signal with quiet stretches, exact zeros and ordinary levels.
    static Feed random(std::size_t channels, std::size_t frames, unsigned seed);
};

struct Layout {
    UInt32 channels;
    bool interleaved;
    bool inPlace;
    bool nullData;  // output buffers handed over without memory
};

std::ostream& operator<<(std::ostream& out, const Layout& l);

inline constexpr float kSentinel = -777.0f;

// Rendered samples, one vector per channel.
using Output = std::vector<std::vector<float>>;

// One render call with output buffers laid out as `layout`. On success the
// rendered samples are appended per channel to `out`.
OSStatus renderSlice(const AuInstance& unit, const Layout& layout, UInt32 frames, Output& out,
                     AudioUnitRenderActionFlags* flags = nullptr, bool* untouched = nullptr);

// Both formats at `rate` in the layout's shape, and its in-place setting.
void configure(const AuInstance& unit, const Layout& layout, Float64 rate);

// Expected output of frames [from, from + frames) of the feed, advancing the reference.
void expectMatches(Reference& reference, const Feed& feed, std::size_t from, UInt32 frames, const Output& out,
                   std::size_t outFrom, double k, const char* what);

// ---------------------------------------------------------------- fixture

// Holds the unit most tests render through: opened, configured and fed, then
// initialised after a known srand() seed, with the reference drawing the same
// words. Tests that need something else build it themselves.
class AuHost : public ::testing::Test {
protected:
    // Both formats at `rate` in the layout's shape, its in-place setting, Freq
    // `freq`, and `input` as the render callback's source. Closes any earlier unit.
    void open(const Layout& shape, Feed input, Float64 sampleRate = 44100.0, float value = 0.5f) {
        unit.reset();
        layout = shape;
        feed = std::move(input);
        rate = sampleRate;
        freq = value;
        unit = openUnit();
        ASSERT_NE(unit, nullptr);
        ASSERT_NO_FATAL_FAILURE(configure(*unit, layout, rate));
        ASSERT_EQ(unit->setParameter(0, kAudioUnitScope_Global, 0, freq), noErr);
        ASSERT_EQ(unit->setRenderCallback(&Feed::render, &feed), noErr);
    }
    // `rate` and `freq` must be what the unit now holds: k follows them.
    void initialize(unsigned seed) {
        std::srand(seed);
        ASSERT_EQ(unit->initialize(), noErr);
        reference.seed(seed, layout.channels);
        k = mavrel::blockCoefficient(freq, rate);
    }
    void start(const Layout& shape, Feed input, unsigned seed, Float64 sampleRate = 44100.0, float value = 0.5f) {
        ASSERT_NO_FATAL_FAILURE(open(shape, std::move(input), sampleRate, value));
        ASSERT_NO_FATAL_FAILURE(initialize(seed));
    }
    OSStatus render(UInt32 frames, Output& out, AudioUnitRenderActionFlags* flags = nullptr,
                    bool* untouched = nullptr) {
        return renderSlice(*unit, layout, frames, out, flags, untouched);
    }
    void expectMatches(std::size_t from, UInt32 frames, const Output& out, std::size_t outFrom, const char* what) {
        au_host::expectMatches(reference, feed, from, frames, out, outFrom, k, what);
    }

    Layout layout{2, false, true, false};
    Float64 rate = 44100.0;
    float freq = 0.5f;
    Feed feed;  // the unit holds its address
    std::unique_ptr<AuInstance> unit;
    Reference reference;
    double k = 0.0;
};

}  // namespace mavrel::test::au_host

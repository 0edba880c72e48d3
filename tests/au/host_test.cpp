// The Mavrel Audio Unit module driven as a host drives it: loaded by path,
// opened through MavrelEntry, and from then on spoken to only through the
// entry's selectors. Audio is checked bit for bit against the engine's
// per-channel operations with the same noise words (each test seeds rand()
// before the unit draws, and the reference draws in channel order after the
// same seed).

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "DenormalModes.h"
#include "engine/extended_dither.h"
#include "engine/channel_kernel.h"
#include "engine/noise.h"
#include "hosting/au/au_host.h"
#include "tests/support/bits.h"
#include "tests/support/sample_rate_cases.h"
#include "tests/support/status_codes.h"

using mavrel::hosting::AuInstance;
using mavrel::hosting::AuModule;
using mavrel::hosting::BufferList;
using mavrel::hosting::floatFormat;

namespace {

using namespace mavrel::test::au_status;
using mavrel::test::bitsOf;

// The static's initialiser runs on the first call and later calls return the same object, so every
// unit opened in this program comes from one loaded module. It stays loaded until the process
// ends, after the tests have closed their units.
AuModule& module() {
    static std::unique_ptr<AuModule> loaded = [] {
        std::string error;
        auto m = AuModule::load(MAVREL_AU_MODULE, "MavrelEntry", error);
        if (!m) ADD_FAILURE() << error;
        return m;
    }();
    return *loaded;
}

// The status starts at -1, so an open that leaves it alone fails the first check. Both checks are
// EXPECTs because an ASSERT cannot leave a function with a result. The caller may thus receive
// null with the failure already recorded, which is why open() in the fixture checks again.
std::unique_ptr<AuInstance> openUnit() {
    OSStatus status = -1;
    auto unit = AuInstance::open(module().entry(), status);
    EXPECT_EQ(status, noErr);
    EXPECT_NE(unit, nullptr);
    return unit;
}

// Reads through the same call a host uses. If the read fails without writing, the -1 is returned
// and the comparison in the calling test fails as well as the status check here.
float parameter(const AuInstance& unit) {
    float value = -1.0f;
    EXPECT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
    return value;
}

// ---------------------------------------------------------------- reference

struct Reference {
    // Filter memory, one entry per channel. It is kept apart from the words because a test can put
    // the filters back to zero while the noise carries on.
    std::vector<mavrel::ChannelState> states;
    // The current noise word of each channel. Its length is also what expectMatches() takes as the
    // number of channels to compare.
    std::vector<std::uint32_t> words;

    // Kernels reset in channel order after srand(seed).
    void seed(unsigned seed, std::size_t channels) {
        // Restarts the rand() sequence, so the words drawn next are the ones a unit drew right
        // after the same srand(). It has to run after the unit has drawn: called before, it would
        // use up the words meant for the unit.
        std::srand(seed);
        drawNext(channels);
    }
    // Draws from wherever the rand() sequence stands, without seeding it. Calling it straight
    // after seed() therefore gives the words of a second unit that was initialised after the
    // first.
    void drawNext(std::size_t channels) {
        states.assign(channels, mavrel::ChannelState{});
        words.clear();
        for (std::size_t c = 0; c < channels; ++c) words.push_back(mavrel::seedNoise());
    }
    // Gives the expected output for one input sample and moves the channel on by one frame. Calls
    // have to follow frame order and skip no frame the unit processed, because both the filter
    // state and the word carry over.
    float step(std::size_t c, float in, double k) {
        // Silence is replaced using the word as it stands before this frame's advance, while the
        // dither below uses the word after it. Advancing earlier would change the replaced samples
        // and break the match of bits.
        const double x = mavrel::replaceSilence(static_cast<double>(in), words[c]);
        const double y = mavrel::processSample(states[c], x, k);
        words[c] = mavrel::advanceNoise(words[c]);
        return mavrel::ditherToFloatExtended(y, words[c]);
    }
};

// ---------------------------------------------------------------- host side

// How the input supplier treats the list it is handed.
enum class Supply { Fills, Fails, AddsABuffer, NullsData, Shortens, UsesItsOwnMemory };
// The render call has to return this very number, so a unit that swapped the supplier's error for
// one of its own would be noticed.
constexpr OSStatus kSupplierFailure = -1234;

// The host's input: one signal per channel, handed out slice after slice.
struct Feed {
    // Each vector must reach at least `position + frames` samples at every pull, since the
    // callback indexes them without a check.
    std::vector<std::vector<float>> channels;
    // Frame at which the next slice starts. It stays where it is when a unit is reset or
    // initialised again, so later comparisons begin at the total number of frames pulled so far.
    std::size_t position = 0;
    // Makes the callback report silence whatever the samples are; the test that sets it provides
    // matching zeros.
    bool flagSilent = false;
    // Lets a test tell a render that was refused before asking for input from one that failed
    // afterwards.
    int pulls = 0;
    Supply supply = Supply::Fills;
    // One block per buffer of the list. It outlives the callback, so the unit can read from it and
    // a test can look afterwards whether it was written to.
    std::vector<std::vector<float>> own;  // the supplier's memory, for UsesItsOwnMemory

    // Copies the next `frames` samples of every channel into the list and moves on. It has to be
    // static to serve as a plain callback pointer, so the feed arrives through refCon and must
    // stay at one address while the unit can call back.
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*,
                           UInt32, UInt32 frames, AudioBufferList* data) {
        Feed& feed = *static_cast<Feed*>(refCon);
        ++feed.pulls;
        // Returns before anything is written or `position` moves, so the same frames would be
        // handed out at the next pull.
        if (feed.supply == Supply::Fails) return kSupplierFailure;
        if (feed.supply == Supply::UsesItsOwnMemory) {
            feed.own.resize(data->mNumberBuffers);
            for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
                // Sized for this slice: 32 frames of one channel make 32 floats. The assignment
                // may move the block, so the pointer is taken afterwards.
                feed.own[b].assign(std::size_t(frames) * data->mBuffers[b].mNumberChannels, 0.0f);
                data->mBuffers[b].mData = feed.own[b].data();
            }
        }
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            auto* samples = static_cast<float*>(data->mBuffers[b].mData);
            const UInt32 per = data->mBuffers[b].mNumberChannels;
            for (UInt32 j = 0; j < frames; ++j) {
                for (UInt32 c = 0; c < per; ++c) {
                    // With six interleaved channels b is 0 and per is 6, so channel 3 of frame 2
                    // goes to samples[15]. With separate buffers per is 1, so b alone picks the
                    // channel and j the frame.
                    samples[j * per + c] = feed.channels[b * per + c][feed.position + j];
                }
            }
        }
        feed.position += frames;
        // Added with OR, so other flags already set in the word survive.
        if (feed.flagSilent) *flags |= kAudioUnitRenderAction_OutputIsSilence;
        // The samples are complete and `position` has moved on by now. What the unit then finds
        // wrong is the shape of the list, not missing audio.
        switch (feed.supply) {
            case Supply::AddsABuffer: ++data->mNumberBuffers; break;
            case Supply::NullsData: data->mBuffers[0].mData = nullptr; break;
            // Four bytes are one float: a mono buffer of 32 frames is then announced as 124 bytes
            // instead of 128.
            case Supply::Shortens: data->mBuffers[0].mDataByteSize -= 4; break;
            default: break;
        }
        return noErr;
    }

    // A signal with quiet stretches, exact zeros and ordinary levels.
    static Feed random(std::size_t channels, std::size_t frames, unsigned seed) {
        Feed feed;
        // Unsigned arithmetic wraps, so any seed is usable; seed 0 starts at 1. The word runs on
        // from one channel into the next, which gives the channels different signals.
        std::uint32_t w = seed * 2654435761u + 1u;
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<float> signal(frames);
            for (std::size_t j = 0; j < frames; ++j) {
                w = mavrel::advanceNoise(w);
                // The word without its lowest 8 bits is a 24-bit number, which a float holds
                // exactly. A value of 0 maps to -1, 2^23 maps to 0, and the largest stays just
                // below 1.
                const float u = float(w >> 8) / 16777216.0f * 2.0f - 1.0f;
                // The frame is divided into runs of 97 and the channel shifts the pattern. Channel
                // 0 is quiet in frames 0 to 96 and again from 485, channel 1 in 388 to 484, so
                // quiet and ordinary channels meet in the same slice.
                if ((j / 97 + c) % 5 == 0) {
                    // The lowest two bits make about one quiet sample in four an exact zero. They
                    // are not part of u, so the choice does not depend on the level.
                    signal[j] = (w & 3) == 0 ? 0.0f : u * 1e-24f;  // near silence: replaced
                } else {
                    // Every third frame is scaled by 0.9 and the rest by 0.2, so the level keeps
                    // jumping and the filter has changes to work on.
                    signal[j] = u * ((j % 3) == 0 ? 0.9f : 0.2f);
                }
            }
            feed.channels.push_back(std::move(signal));
        }
        return feed;
    }
};

// One shape describes both the stream formats given to the unit and the output list handed to each
// render. The two have to agree, or the unit refuses the list.
struct Layout {
    UInt32 channels;
    bool interleaved;
    bool inPlace;
    bool nullData;  // output buffers handed over without memory
};

// Lets the test framework print a layout in words when a parameterised test fails.
std::ostream& operator<<(std::ostream& out, const Layout& l) {
    return out << l.channels << (l.interleaved ? " interleaved" : " separate")
               << (l.inPlace ? " in place" : " not in place") << (l.nullData ? " null data" : "");
}

// Lies far outside the -1 to 1 of the generated input, so a buffer cell that still holds it has
// very likely not been written. The checks compare its bits.
const float kSentinel = -777.0f;

// Rendered samples, one vector per channel.
using Output = std::vector<std::vector<float>>;

// One render call with output buffers laid out as `layout`. On success the
// rendered samples are appended per channel to `out`.
OSStatus renderSlice(const AuInstance& unit, const Layout& layout, UInt32 frames,
                     Output& out, AudioUnitRenderActionFlags* flags = nullptr,
                     bool* untouched = nullptr) {
    // Six interleaved channels need one buffer with 6 channels, six separate ones need 6 buffers
    // with 1 channel. The product of the two numbers is the channel count either way.
    const UInt32 buffers = layout.interleaved ? 1 : layout.channels;
    const UInt32 per = layout.interleaved ? layout.channels : 1;
    // Each block has one float beyond what the list announces. For 17 interleaved stereo frames
    // that is 35 floats allocated and 136 bytes, or 34 floats, announced; the last one shows an
    // overrun.
    std::vector<std::vector<float>> memory(buffers, std::vector<float>(std::size_t(per) * frames + 1, kSentinel));
    BufferList list(buffers);
    for (UInt32 b = 0; b < buffers; ++b) {
        // With null data the byte size is still announced in full. The unit has to put in memory
        // of its own, which is checked after a successful render.
        list.set(b, per, layout.nullData ? nullptr : memory[b].data(), frames * per * 4);
    }
    AudioTimeStamp stamp{};
    // The sample time is marked valid and stays 0 for every slice; the feed keeps its own position
    // and does not look at the stamp.
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags localFlags = 0;
    // A caller that passes flags can set them beforehand and read them afterwards. Otherwise a
    // local word is used, because the unit refuses a null pointer.
    AudioUnitRenderActionFlags* useFlags = flags != nullptr ? flags : &localFlags;
    const OSStatus status = unit.render(useFlags, &stamp, 0, frames, list.get());
    // Covers the spare float as well and runs for failed renders too, which is what it is for. For
    // null data the blocks were not handed over, so the answer says nothing there.
    if (untouched != nullptr) {
        *untouched = true;
        for (const auto& m : memory)
            for (float v : m) *untouched = *untouched && bitsOf(v) == bitsOf(kSentinel);
    }
    // Whatever happened, the host's list still names the host's buffers.
    EXPECT_EQ(list.get()->mNumberBuffers, buffers);
    // Left out for null data, where the unit is expected to replace the pointers. Otherwise the
    // same pointers and sizes must be there even after a supplier has altered the list it was
    // given.
    for (UInt32 b = 0; b < buffers && !layout.nullData; ++b) {
        EXPECT_EQ(list.get()->mBuffers[b].mData, memory[b].data());
        EXPECT_EQ(list.get()->mBuffers[b].mDataByteSize, frames * per * 4);
    }
    // Comes after the checks on the host's list, which hold for failures too, and before `out` is
    // touched, so a failed call adds no samples.
    if (status != noErr) return status;
    // Keeps the samples already there. Several slices can gather in one Output, and a test that
    // wants the next slice alone clears it first.
    out.resize(layout.channels);
    for (UInt32 b = 0; b < buffers; ++b) {
        const AudioBuffer& buffer = list.get()->mBuffers[b];
        EXPECT_NE(buffer.mData, nullptr);
        EXPECT_EQ(buffer.mDataByteSize, frames * per * 4);
        const auto* samples = static_cast<const float*>(buffer.mData);
        for (UInt32 j = 0; j < frames; ++j)
            for (UInt32 c = 0; c < per; ++c) out[b * per + c].push_back(samples[j * per + c]);
        // The float after the last frame sits at index per * frames and must still be the
        // sentinel.
        if (!layout.nullData) {
            EXPECT_EQ(bitsOf(memory[b][std::size_t(per) * frames]), bitsOf(kSentinel));
        }
    }
    return noErr;
}

// Has to run before initialize(), since an initialised unit refuses format changes. A failed
// ASSERT leaves this function but not its caller, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void configure(const AuInstance& unit, const Layout& layout, Float64 rate) {
    ASSERT_EQ(unit.setStreamFormat(kAudioUnitScope_Input, floatFormat(rate, layout.channels, layout.interleaved)), noErr);
    ASSERT_EQ(unit.setStreamFormat(kAudioUnitScope_Output, floatFormat(rate, layout.channels, layout.interleaved)), noErr);
    const UInt32 inPlace = layout.inPlace ? 1 : 0;
    ASSERT_EQ(unit.setProperty(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace), noErr);
}

// Expected output of frames [from, from + frames) of the feed, advancing the reference.
void expectMatches(Reference& reference, const Feed& feed, std::size_t from, UInt32 frames,
                   const Output& out, std::size_t outFrom, double k, const char* what) {
    // `out` must cover every channel of the reference. Checking first keeps a render that
    // delivered too little from turning into a read past the end of a vector.
    ASSERT_GE(out.size(), reference.words.size()) << what;
    for (std::size_t c = 0; c < reference.words.size(); ++c) {
        ASSERT_GE(out[c].size(), outFrom + frames) << what;
        for (UInt32 j = 0; j < frames; ++j) {
            // The reference sees the input from the feed, not what the unit made of it. A mismatch
            // ends the function with the reference part of the way through, so it is of no use for
            // later slices.
            const float expected = reference.step(c, feed.channels[c][from + j], k);
            ASSERT_EQ(bitsOf(out[c][outFrom + j]), bitsOf(expected))
                << what << ": channel " << c << " frame " << from + j;
        }
    }
}

// ---------------------------------------------------------------- tests

// Holds the unit most tests render through: opened, configured and fed, then
// initialised after a known srand() seed, with the reference drawing the same
// words. Tests that need something else build it themselves.
class AuHost : public ::testing::Test {
protected:
    // Both formats at `rate` in the layout's shape, its in-place setting, Freq
    // `freq`, and `input` as the render callback's source. Closes any earlier unit.
    void open(const Layout& shape, Feed input, Float64 sampleRate = 44100.0, float value = 0.5f) {
        // The earlier unit holds the address of `feed`, so it is closed before the feed is
        // replaced.
        unit.reset();
        layout = shape;
        // The input is moved into the member, whose address stays the same for the whole test.
        // That address is what the callback receives as refCon further down.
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
        // Nothing may call rand() between this and the unit's initialize(), or the unit would
        // start from different words than the reference.
        std::srand(seed);
        ASSERT_EQ(unit->initialize(), noErr);
        // Seeds a second time, so the reference repeats the unit's draws. Afterwards the rand()
        // sequence stands just behind them, and a unit initialised next gets the words that
        // follow.
        reference.seed(seed, layout.channels);
        // Computed once. A test that changes the parameter or schedules events later passes the
        // coefficient in force to the free expectMatches() instead.
        k = mavrel::blockCoefficient(freq, rate);
    }
    void start(const Layout& shape, Feed input, unsigned seed, Float64 sampleRate = 44100.0,
               float value = 0.5f) {
        // A failure inside open() ends the function here, so initialize() is not called on a unit
        // that is null or half configured.
        ASSERT_NO_FATAL_FAILURE(open(shape, std::move(input), sampleRate, value));
        ASSERT_NO_FATAL_FAILURE(initialize(seed));
    }
    OSStatus render(UInt32 frames, Output& out, AudioUnitRenderActionFlags* flags = nullptr,
                    bool* untouched = nullptr) {
        return renderSlice(*unit, layout, frames, out, flags, untouched);
    }
    // Hides the free function of the same name inside the tests. A test that needs another
    // coefficient, feed or reference writes `::expectMatches`.
    void expectMatches(std::size_t from, UInt32 frames, const Output& out, std::size_t outFrom,
                       const char* what) {
        ::expectMatches(reference, feed, from, frames, out, outFrom, k, what);
    }

    // These defaults match what a new unit reports: two separate channels at 44100 Hz, in place. A
    // test that opens a unit without the fixture's open() can therefore still use them.
    Layout layout{2, false, true, false};
    Float64 rate = 44100.0;
    float freq = 0.5f;
    Feed feed;  // the unit holds its address
    // Declared after `feed` and so destroyed before it; the input outlives the unit that points at
    // it.
    std::unique_ptr<AuInstance> unit;
    Reference reference;
    double k = 0.0;
};

// No formats are set and initialize() is not called: what is read here is the state a host finds
// right after opening.
TEST_F(AuHost, OpenedInstanceAnswersBeforeInitialize) {
    unit = openUnit();
    EXPECT_NE(unit->storage(), nullptr);
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.5f));
    EXPECT_EQ(unit->version(), 65536);
    EXPECT_EQ(unit->canDo(kAudioUnitRenderSelect), 1);
    EXPECT_EQ(unit->canDo(kAudioUnitScheduleParametersSelect), 1);
    // Selector 8 is unknown both ways: the query answers 0 and the call itself answers an error,
    // so the two agree.
    EXPECT_EQ(unit->canDo(8), 0);
    EXPECT_EQ(unit->call(8, {}), static_cast<OSStatus>(badComponentSelector));

    for (AudioUnitPropertyID id : {kAudioUnitProperty_Latency, kAudioUnitProperty_TailTime}) {
        // Starts at a value the unit must overwrite; a getter that answered noErr without writing
        // would leave -1.
        Float64 seconds = -1.0;
        EXPECT_EQ(unit->getProperty(id, kAudioUnitScope_Global, 0, seconds), noErr);
        EXPECT_EQ(bitsOf(seconds), bitsOf(0.0)) << id;
    }
    UInt32 frames = 0;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames), noErr);
    EXPECT_EQ(frames, 1156u);
    AudioStreamBasicDescription format{};
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format), noErr);
    const AudioStreamBasicDescription expected = floatFormat(44100.0, 2, false);
    // Compares the structure as raw bytes. Its 40 bytes have no padding, so every field takes
    // part, the reserved one included.
    EXPECT_EQ(std::memcmp(&format, &expected, sizeof format), 0);
    for (AudioUnitScope scope : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        UInt32 count = 0;
        EXPECT_EQ(unit->getProperty(kAudioUnitProperty_ElementCount, scope, 0, count), noErr);
        EXPECT_EQ(count, 1u) << "one element in scope " << scope;
    }

    UInt32 size = 0;
    Boolean writable = true;
    EXPECT_EQ(unit->getPropertyInfo(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, &writable), noErr);
    EXPECT_EQ(size, 4u);
    EXPECT_FALSE(writable);
    // Room for two IDs, so the size goes in as 8 and must come back as 4. The second slot keeps
    // 99, which shows that no more than one ID was written.
    AudioUnitParameterID list[2] = {99, 99};
    size = sizeof list;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, list, &size), noErr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(list[0], 0u);
    EXPECT_EQ(list[1], 99u);
    // Both result pointers may be null: a host can ask whether a property exists without taking
    // its size.
    EXPECT_EQ(unit->getPropertyInfo(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, nullptr, nullptr), noErr);

    // No view, presets or value strings; anything unknown is refused.
    CFArrayRef strings = nullptr;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 0, strings), kInvalidProperty);
    EXPECT_EQ(unit->getPropertyInfo(16, kAudioUnitScope_Global, 0, &size, &writable), kInvalidProperty);
    EXPECT_EQ(unit->getPropertyInfo(5000, kAudioUnitScope_Global, 0, &size, &writable), kInvalidProperty);
    const UInt32 one = 1;
    EXPECT_EQ(unit->setProperty(5000, kAudioUnitScope_Global, 0, one), kInvalidProperty);
}

// The structure is filled with a pattern before each read, so the test sees what the unit writes
// and also what it leaves alone.
TEST_F(AuHost, ParameterInfo) {
    unit = openUnit();
    struct Case {
        AudioUnitScope scope;
        AudioUnitParameterID id;
        OSStatus expected;
    };
    // The parameter ID travels in the element argument of the property call. One case is valid,
    // the others have a wrong scope or a wrong ID, and all of those get the parameter error rather
    // than a scope or element error.
    for (const Case c : {Case{0, 0, noErr}, Case{1, 0, kInvalidParameter}, Case{0, 1, kInvalidParameter},
                         Case{2, 0, kInvalidParameter}}) {
        AudioUnitParameterInfo info;
        std::memset(&info, 0xAB, sizeof info);
        UInt32 size = sizeof info;
        EXPECT_EQ(unit->getProperty(kAudioUnitProperty_ParameterInfo, c.scope, c.id, &info, &size), c.expected);
        if (c.expected == noErr) {
            EXPECT_STREQ(info.name, "Freq");
            EXPECT_EQ(info.flags, 0xC8000000u);
            EXPECT_EQ(info.unit, 0u);
            EXPECT_EQ(bitsOf(info.minValue), bitsOf(0.0f));
            EXPECT_EQ(bitsOf(info.maxValue), bitsOf(1.0f));
            EXPECT_EQ(bitsOf(info.defaultValue), bitsOf(0.5f));
            char name[8] = {};
            // Has to be an ASSERT: the conversion below cannot be given a null string.
            ASSERT_NE(info.cfNameString, nullptr);
            EXPECT_TRUE(CFStringGetCString(info.cfNameString, name, sizeof name, kCFStringEncodingUTF8));
            EXPECT_STREQ(name, "Freq");
            // Unit name and clump ID are left as they were.
            unsigned char pattern[8];
            // Eight pattern bytes are enough for both comparisons, the pointer and the shorter
            // clump ID.
            std::memset(pattern, 0xAB, sizeof pattern);
            EXPECT_EQ(std::memcmp(&info.unitName, pattern, sizeof info.unitName), 0);
            EXPECT_EQ(std::memcmp(&info.clumpID, pattern, sizeof info.clumpID), 0);
        } else {
            // Only the flags are written.
            AudioUnitParameterInfo untouched;
            // The expected result is built from the same pattern with only the flags replaced, so
            // a stray write to any other field shows in one comparison.
            std::memset(&untouched, 0xAB, sizeof untouched);
            untouched.flags = 0xC0000000u;
            EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << c.scope << "/" << c.id;
        }
    }
}

// Each entry of the table is refused with its own error. The values are read back at the end, so a
// call that stored something before refusing would be caught there.
TEST_F(AuHost, HostArgumentsAreCheckedAndChangeNothing) {
    unit = openUnit();
    // `four` and `eight` are named for their sizes in bytes, not their values. 4096 differs from
    // the initial 1156, so a slice limit wrongly accepted from it could be read back later.
    const UInt32 four = 4096, zero = 0, tooMany = (1u << 20) + 1;
    const UInt64 eight = 1;
    // Rate and layout differ from the initial format of 44100 Hz with separate channels, so
    // accepting any of these formats would show in the final comparison.
    const AudioStreamBasicDescription good = floatFormat(48000.0, 2, true);
    AudioStreamBasicDescription bigEndian = good, integer = good, noChannels = good, badFrame = good, nanRate = good;
    // Each format below spoils the good one in a single respect. The last but one claims 4 bytes
    // per frame, where two interleaved floats take 8.
    bigEndian.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    integer.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    noChannels.mChannelsPerFrame = 0;
    badFrame.mBytesPerFrame = 4;
    nanRate.mSampleRate = std::nan("");
    // The refCon can be null because both attempts to set this callback are refused and it is not
    // called.
    const AURenderCallbackStruct callback{&Feed::render, nullptr};
    struct Case {
        const char* what;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        const void* data;
        UInt32 size;
        OSStatus expected;
    };
    // The format structure has 40 bytes and the callback structure 16, so 39 and 8 are too short.
    // Where the data is sound the wrong scope, element or value is the one fault, which pins down
    // which error belongs to which check.
    const Case cases[] = {
        {"frames, short size", kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &four, 2, paramErr},
        {"frames, long size", kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &eight, 8, paramErr},
        {"frames, null data", kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, nullptr, 4, paramErr},
        {"frames, input scope", kAudioUnitProperty_MaximumFramesPerSlice, 1, 0, &four, 4, kInvalidScope},
        {"frames, element 1", kAudioUnitProperty_MaximumFramesPerSlice, 0, 1, &four, 4, kInvalidElement},
        {"frames, zero", kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &zero, 4, kInvalidValue},
        {"frames, above the limit", kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &tooMany, 4, kInvalidValue},
        {"format, short size", kAudioUnitProperty_StreamFormat, 1, 0, &good, 39, paramErr},
        {"format, global scope", kAudioUnitProperty_StreamFormat, 0, 0, &good, 40, kInvalidScope},
        {"format, element 1", kAudioUnitProperty_StreamFormat, 2, 1, &good, 40, kInvalidElement},
        {"format, big-endian", kAudioUnitProperty_StreamFormat, 1, 0, &bigEndian, 40, kFormatNotSupported},
        {"format, integer", kAudioUnitProperty_StreamFormat, 1, 0, &integer, 40, kFormatNotSupported},
        {"format, no channels", kAudioUnitProperty_StreamFormat, 2, 0, &noChannels, 40, kFormatNotSupported},
        {"format, frame size", kAudioUnitProperty_StreamFormat, 2, 0, &badFrame, 40, kFormatNotSupported},
        {"format, NaN rate", kAudioUnitProperty_StreamFormat, 2, 0, &nanRate, 40, kFormatNotSupported},
        {"rate, short size", kAudioUnitProperty_SampleRate, 2, 0, &four, 4, paramErr},
        {"bypass, long size", kAudioUnitProperty_BypassEffect, 0, 0, &eight, 8, paramErr},
        {"bypass, null", kAudioUnitProperty_BypassEffect, 0, 0, nullptr, 4, paramErr},
        {"bypass, output scope", kAudioUnitProperty_BypassEffect, 2, 0, &four, 4, kInvalidScope},
        {"in place, element 3", kAudioUnitProperty_InPlaceProcessing, 0, 3, &zero, 4, kInvalidElement},
        {"element count", kAudioUnitProperty_ElementCount, 0, 0, &four, 4, kNotWritable},
        {"latency", kAudioUnitProperty_Latency, 0, 0, &eight, 8, kNotWritable},
        {"callback, short", kAudioUnitProperty_SetRenderCallback, 1, 0, &callback, 8, paramErr},
        {"callback, global scope", kAudioUnitProperty_SetRenderCallback, 0, 0, &callback, 16, kInvalidScope},
        {"state, null", kAudioUnitProperty_ClassInfo, 0, 0, nullptr, 8, paramErr},
        {"state, short", kAudioUnitProperty_ClassInfo, 0, 0, &four, 4, paramErr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unit->setProperty(c.id, c.scope, c.element, c.data, c.size), c.expected) << c.what;
    }
    // 9 is neither of the two switch values, so a read that writes nothing cannot pass for 0 or 1.
    UInt32 frames = 0, bypass = 9, inPlace = 9;
    unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, frames);
    unit->getProperty(kAudioUnitProperty_BypassEffect, 0, 0, bypass);
    unit->getProperty(kAudioUnitProperty_InPlaceProcessing, 0, 0, inPlace);
    EXPECT_EQ(frames, 1156u);
    EXPECT_EQ(bypass, 0u);
    EXPECT_EQ(inPlace, 1u);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        AudioStreamBasicDescription format{};
        unit->getProperty(kAudioUnitProperty_StreamFormat, scope, 0, format);
        const AudioStreamBasicDescription initial = floatFormat(44100.0, 2, false);
        EXPECT_EQ(std::memcmp(&format, &initial, sizeof format), 0);
    }

    // Reads: a short buffer or null pointer gets -50 and the buffer is untouched.
    UInt32 value = 0xDEADBEEF;
    // Two bytes are too few for a UInt32. The size must also come back as 2, so a refused read
    // does not report the size it would have needed.
    UInt32 size = 2;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &value, &size), paramErr);
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &value, nullptr), paramErr);
    size = 4;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, nullptr, &size), paramErr);
    // This property can be set but not read, and reading it is answered as if it did not exist.
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_SetRenderCallback, 1, 0, &value, &size), kInvalidProperty);
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_Latency, 1, 0, &value, &size), kInvalidScope);

    // Parameters.
    float out = 9.0f;
    // Four wrong addresses follow, and `out` must still be 9 after all of them: a refused read
    // writes nothing.
    EXPECT_EQ(unit->getParameter(0, 0, 0, nullptr), paramErr);
    EXPECT_EQ(unit->getParameter(0, 5, 0, &out), kInvalidScope);
    EXPECT_EQ(unit->getParameter(0, 0, 1, &out), kInvalidElement);
    EXPECT_EQ(unit->getParameter(1, 0, 0, &out), kInvalidParameter);
    EXPECT_EQ(unit->getParameter(0, 1, 0, &out), kInvalidParameter);
    EXPECT_EQ(bitsOf(out), bitsOf(9.0f));
    EXPECT_EQ(unit->setParameter(1, 0, 0, 0.9f), kInvalidParameter);
    // An output scope is valid for other calls, but it has no parameter. The answer is therefore
    // the parameter error, while scope 5 above is unknown and gets the scope error.
    EXPECT_EQ(unit->setParameter(0, 2, 0, 0.9f), kInvalidParameter);
    EXPECT_EQ(unit->setParameter(0, 0, 4, 0.9f), kInvalidElement);
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.5f));
    // Values outside 0..1 are stored as sent.
    EXPECT_EQ(unit->setParameter(0, 0, 0, -3.25f), noErr);
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(-3.25f));
}

// Goes through the refusals in the order a host meets them: no initialisation, no input, then
// wrong arguments on a unit that could render.
TEST_F(AuHost, RenderErrorsLeaveBuffersAlone) {
    unit = openUnit();
    const Layout layout{2, false, false, false};
    Output out;
    bool untouched = false;
    // The unit has no input yet either, but the missing initialisation is what it reports.
    EXPECT_EQ(renderSlice(*unit, layout, 16, out, nullptr, &untouched), kUninitialized);
    EXPECT_TRUE(untouched);
    ASSERT_EQ(unit->initialize(), noErr);
    EXPECT_EQ(renderSlice(*unit, layout, 16, out, nullptr, &untouched), kNoConnection);
    EXPECT_TRUE(untouched);
    feed = Feed::random(2, 4096, 1);
    ASSERT_EQ(unit->setRenderCallback(&Feed::render, &feed), noErr);

    // 64 floats are more than the 16 frames need. The sizes of 64 given to the lists below are
    // bytes: 16 frames of 4 bytes.
    std::vector<float> a(64, kSentinel), b(64, kSentinel);
    AudioTimeStamp stamp{};
    AudioUnitRenderActionFlags flags = 0;
    BufferList good(2);
    good.set(0, 1, a.data(), 64);
    good.set(1, 1, b.data(), 64);
    BufferList oneBuffer(1);
    // Two channels in one buffer with 128 bytes would hold the same amount of audio, but the
    // unit's format has separate channels.
    oneBuffer.set(0, 2, a.data(), 128);
    BufferList wrongChannels(2);
    wrongChannels.set(0, 2, a.data(), 64);
    wrongChannels.set(1, 1, b.data(), 64);
    BufferList tooSmall(2);
    tooSmall.set(0, 1, a.data(), 64);
    // 60 bytes hold 15 frames, one short of the 16 asked for. The first buffer is large enough, so
    // the check has to look at each buffer.
    tooSmall.set(1, 1, b.data(), 60);
    EXPECT_EQ(unit->render(nullptr, &stamp, 0, 16, good.get()), paramErr);
    EXPECT_EQ(unit->render(&flags, nullptr, 0, 16, good.get()), paramErr);
    EXPECT_EQ(unit->render(&flags, &stamp, 0, 16, nullptr), paramErr);
    EXPECT_EQ(unit->render(&flags, &stamp, 1, 16, good.get()), kInvalidElement);
    EXPECT_EQ(unit->render(&flags, &stamp, 0, 16, oneBuffer.get()), paramErr);
    EXPECT_EQ(unit->render(&flags, &stamp, 0, 16, wrongChannels.get()), paramErr);
    EXPECT_EQ(unit->render(&flags, &stamp, 0, 16, tooSmall.get()), paramErr);
    for (float v : a) EXPECT_EQ(bitsOf(v), bitsOf(kSentinel));
    for (float v : b) EXPECT_EQ(bitsOf(v), bitsOf(kSentinel));
    // Every refusal came before input was asked for, so the host's source has not lost any frames.
    EXPECT_EQ(feed.pulls, 0);
    EXPECT_EQ(unit->reset(7, 0), kInvalidScope);
}

// The unit hands its supplier a list, and the supplier may change it. The render has to answer
// with an error or correct audio, and the host's own list must come through intact, which
// renderSlice() checks after every call.
TEST_F(AuHost, InputSupplierCannotSpoilTheHostsList) {
    struct Case {
        const char* what;
        Supply supply;
        OSStatus expected;
    };
    const Case cases[] = {
        {"fails", Supply::Fails, kSupplierFailure},
        {"adds a buffer", Supply::AddsABuffer, paramErr},
        {"nulls a buffer's data", Supply::NullsData, paramErr},
        {"shortens a buffer", Supply::Shortens, paramErr},
        {"hands back its own memory", Supply::UsesItsOwnMemory, noErr},
    };
    for (const bool inPlace : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (inPlace ? ", in place" : ", not in place"));
            Feed input = Feed::random(2, 64, 9);
            input.supply = c.supply;
            // A new unit and feed for each case, since a failed render may leave both part of the
            // way along.
            ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, inPlace, false}, std::move(input), 22));
            Output out;
            ASSERT_EQ(render(32, out), c.expected);
            if (c.expected != noErr) continue;
            expectMatches(0, 32, out, 0, "from the supplier's memory");
            // The supplier's blocks must still equal the input after the render. Processing them
            // directly would give the right output and still overwrite memory the unit was just
            // lent.
            for (std::size_t b = 0; b < 2; ++b)
                for (std::size_t j = 0; j < 32; ++j)
                    ASSERT_EQ(bitsOf(feed.own[b][j]), bitsOf(feed.channels[b][j])) << "only read";
        }
    }
}

// Initialising must fail as a whole: no state change, and no random words taken that another unit
// would then miss.
TEST_F(AuHost, InitializeRefusesUnequalChannelsAndMixedLayouts) {
    struct Case {
        UInt32 in, out;
        bool inputInterleaved;  // different layouts on the two sides cannot share one stride
    };
    // The first two cases differ in channel count. The third has two channels on both sides but
    // interleaved input and separate output.
    for (const Case c : {Case{1, 2, false}, Case{2, 1, false}, Case{2, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.in << " in, " << c.out << " out");
        unit = openUnit();
        ASSERT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, floatFormat(44100.0, c.in, c.inputInterleaved)), noErr);
        ASSERT_EQ(unit->setStreamFormat(kAudioUnitScope_Output, floatFormat(44100.0, c.out, false)), noErr);
        feed = Feed::random(c.out, 64, 2);
        ASSERT_EQ(unit->setRenderCallback(&Feed::render, &feed), noErr);
        // Seeds first, so that the number drawn after the failed calls can be compared with the
        // first one of the same sequence.
        std::srand(40);
        EXPECT_EQ(unit->initialize(), kFormatNotSupported);
        // No kernels: the unit stays uninitialised and drew no words.
        Output out;
        EXPECT_EQ(renderSlice(*unit, Layout{c.out, false, true, false}, 16, out), kUninitialized);
        // Equals the first value after srand(40) only if neither initialize() nor the refused
        // render has called rand().
        const int next = std::rand();
        std::srand(40);
        EXPECT_EQ(next, std::rand());
    }
}

// The counts go down and then up, and each pass opens a new unit. The first slice has to match a
// reference with zero states and words drawn in channel order.
TEST_F(AuHost, InitializeWithEqualCountsStartsEveryKernelFresh) {
    for (const UInt32 channels : {2u, 1u, 6u}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        ASSERT_NO_FATAL_FAILURE(start(Layout{channels, false, true, false}, Feed::random(channels, 64, 2), 40));
        Output out;
        ASSERT_EQ(render(64, out), noErr);
        expectMatches(0, 64, out, 0, "fresh kernels");
    }
}

// Joins the fixture with a layout as the parameter, so the same steps run once for every shape
// listed below.
class AuRender : public AuHost, public ::testing::WithParamInterface<Layout> {};

TEST_P(AuRender, MatchesTheEngineBitForBit) {
    const Layout shape = GetParam();
    // The seed depends on the shape, so the layouts do not all hear the same signal: two separate
    // channels use 14, two interleaved ones 15.
    ASSERT_NO_FATAL_FAILURE(start(shape, Feed::random(shape.channels, 4096, shape.channels * 7 + shape.interleaved),
                                  1000 + shape.channels, 48000.0, 0.73f));
    struct Step {
        UInt32 frames;
        OSStatus expected;
    };
    // Frames taken from the feed so far. It grows after successful, non-empty slices alone, which
    // keeps it level with the feed's own position.
    std::size_t consumed = 0;
    // 1156 is the initial slice limit and 1157 the first size above it. The 5 frames at the end
    // show that the refused call left filters, words and input position alone.
    for (const Step step : {Step{1, noErr}, Step{0, noErr}, Step{17, noErr}, Step{1156, noErr},
                            Step{1157, kTooManyFrames}, Step{5, noErr}}) {
        Output out;
        const int pulls = feed.pulls;
        bool untouched = false;
        ASSERT_EQ(render(step.frames, out, nullptr, &untouched), step.expected) << step.frames << " frames";
        // An empty slice succeeds but behaves like the refused one: nothing is pulled and nothing
        // is written.
        if (step.expected != noErr || step.frames == 0) {
            EXPECT_EQ(feed.pulls, pulls) << "no input pulled";
            // With null data the sentinel blocks were not given to the unit, so there is nothing
            // to look at.
            if (!shape.nullData) {
                EXPECT_TRUE(untouched);
            }
            continue;
        }
        expectMatches(consumed, step.frames, out, 0, "slice");
        consumed += step.frames;
    }
}

// Not every combination, but each switch appears both ways, with one, two and six channels.
INSTANTIATE_TEST_SUITE_P(Layouts, AuRender,
                         ::testing::Values(Layout{2, false, true, false}, Layout{2, false, false, false},
                                           Layout{2, true, true, false}, Layout{2, true, false, true},
                                           Layout{1, false, true, true}, Layout{1, true, false, false},
                                           Layout{6, true, false, false}, Layout{6, false, true, true}));

// Through the sample-rate property and the stream format alike, a rate the
// core refuses changes nothing: the last good rate stays, on each scope.
TEST_F(AuHost, RatesFollowTheCoreRule) {
    unit = openUnit();
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        // Follows what the unit should hold; it begins at the initial rate, so a refusal in the
        // very first case is covered too.
        Float64 last = 44100.0;
        for (const mavrel::test::SampleRateCase& c : mavrel::test::kSampleRateCases) {
            // Both ways in accept and refuse the same rates but differ in the error: a bad value
            // here, an unsupported format below.
            EXPECT_EQ(unit->setProperty(kAudioUnitProperty_SampleRate, scope, 0, c.rate),
                      c.accepted ? noErr : kInvalidValue) << c.rate;
            EXPECT_EQ(unit->setStreamFormat(scope, floatFormat(c.rate, 2, false)),
                      c.accepted ? noErr : kFormatNotSupported) << c.rate;
            // The two scopes are gone through one after the other and each is read back by itself,
            // so `last` starts anew for each.
            if (c.accepted) last = c.rate;
            Float64 read = 0.0;
            EXPECT_EQ(unit->getProperty(kAudioUnitProperty_SampleRate, scope, 0, read), noErr);
            EXPECT_EQ(bitsOf(read), bitsOf(last)) << c.rate << " on scope " << scope;
        }
    }
}

// Follows the settings through a life of the unit: changed while open, frozen while initialised,
// changeable again after uninitialize().
TEST_F(AuHost, FormatAndSliceLimitChanges) {
    ASSERT_NO_FATAL_FAILURE(open(Layout{2, false, true, true}, Feed::random(2, 4096, 3)));
    // The fixture's member is changed along with the unit, because initialize() computes the
    // reference's coefficient from it.
    rate = 96000.0;
    // The rate is set on each scope separately, and both the format and the rate property must
    // then report it.
    ASSERT_EQ(unit->setProperty(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, rate), noErr);
    ASSERT_EQ(unit->setProperty(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, rate), noErr);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        AudioStreamBasicDescription format{};
        Float64 read = 0.0;
        EXPECT_EQ(unit->getProperty(kAudioUnitProperty_StreamFormat, scope, 0, format), noErr);
        EXPECT_EQ(unit->getProperty(kAudioUnitProperty_SampleRate, scope, 0, read), noErr);
        EXPECT_EQ(bitsOf(format.mSampleRate), bitsOf(96000.0)) << scope;
        EXPECT_EQ(bitsOf(read), bitsOf(96000.0)) << scope;
    }
    // Zero samples of latency and tail are zero seconds at any rate.
    for (AudioUnitPropertyID id : {kAudioUnitProperty_Latency, kAudioUnitProperty_TailTime}) {
        Float64 seconds = -1.0;
        EXPECT_EQ(unit->getProperty(id, kAudioUnitScope_Global, 0, seconds), noErr);
        EXPECT_EQ(bitsOf(seconds), bitsOf(0.0)) << id;
    }
    // Lowered before initialising, so the renders below meet this limit and not the initial 1156.
    ASSERT_EQ(unit->setMaximumFramesPerSlice(256), noErr);
    ASSERT_NO_FATAL_FAILURE(initialize(77));

    // Formats and the slice limit are fixed while initialised (a render on
    // another thread may be using the buffers sized for it); the limit it
    // has can be set again.
    EXPECT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, floatFormat(44100.0, 2, false)), kInitialized);
    EXPECT_EQ(unit->setProperty(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, 44100.0), kInitialized);
    EXPECT_EQ(unit->setMaximumFramesPerSlice(2048), kInitialized);
    // Zero is answered as a bad value even now, so the value is judged before the initialised
    // state.
    EXPECT_EQ(unit->setMaximumFramesPerSlice(0), kInvalidValue);
    EXPECT_EQ(unit->setMaximumFramesPerSlice(256), noErr);
    UInt32 limit = 0;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, limit), noErr);
    EXPECT_EQ(limit, 256u);
    Output out;
    // The refused slice pulls nothing, so the comparison that follows the next call still starts
    // at frame 0.
    EXPECT_EQ(render(257, out), kTooManyFrames);
    ASSERT_EQ(render(256, out), noErr);
    expectMatches(0, 256, out, 0, "at the limit");

    ASSERT_EQ(unit->uninitialize(), noErr);
    ASSERT_EQ(unit->setMaximumFramesPerSlice(2048), noErr);
    // Initialising again draws new words and clears the filters, so the reference is seeded anew
    // as well. The feed is not rewound.
    ASSERT_NO_FATAL_FAILURE(initialize(78));
    out.clear();
    ASSERT_EQ(render(2048, out), noErr);
    EXPECT_EQ(render(2049, out), kTooManyFrames);
    // Starts at 256, behind the first slice; the call with 2049 frames was refused and took
    // nothing.
    expectMatches(256, 2048, out, 0, "with the new limit");
}

// Three stretches of 64 frames: processed, bypassed, processed again. The last one must start from
// fresh kernels, not from where the first left off.
TEST_F(AuHost, BypassCopiesAndSwitchingItOffResets) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "not in place");
        ASSERT_NO_FATAL_FAILURE(start(Layout{2, true, inPlace, false}, Feed::random(2, 1024, 4), 5));
        Output out;
        ASSERT_EQ(render(64, out), noErr);
        expectMatches(0, 64, out, 0, "before bypass");

        const UInt32 on = 1, off = 0;
        ASSERT_EQ(unit->setProperty(kAudioUnitProperty_BypassEffect, 0, 0, on), noErr);
        UInt32 state = 0;
        unit->getProperty(kAudioUnitProperty_BypassEffect, 0, 0, state);
        EXPECT_EQ(state, 1u);
        out.clear();
        // The feed advances to frame 128 here while the reference is not stepped. That is no loss,
        // since it is seeded anew before the next comparison.
        ASSERT_EQ(render(64, out), noErr);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t j = 0; j < 64; ++j)
                ASSERT_EQ(bitsOf(out[c][j]), bitsOf(feed.channels[c][64 + j])) << "bypassed";

        // Turning bypass off resets the kernels, which draws new words, so the seed has to be set
        // just before it.
        std::srand(6);
        ASSERT_EQ(unit->setProperty(kAudioUnitProperty_BypassEffect, 0, 0, off), noErr);
        // The reference takes the first two words after srand(6). If the repeated switch-off below
        // reset the unit again, it would move on to other words and the last comparison would
        // fail.
        reference.seed(6, 2);
        // Off again while off: no second reset.
        ASSERT_EQ(unit->setProperty(kAudioUnitProperty_BypassEffect, 0, 0, off), noErr);
        out.clear();
        ASSERT_EQ(render(64, out), noErr);
        expectMatches(128, 64, out, 0, "after bypass");
    }
}

// Both reset() and a new initialize() begin again with zero filters and new words. The input
// simply continues through all three stretches.
TEST_F(AuHost, ResetAndReinitialiseGiveFreshWords) {
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, true, false}, Feed::random(2, 1024, 5), 8));
    Output out;
    ASSERT_EQ(render(100, out), noErr);
    expectMatches(0, 100, out, 0, "first");

    std::srand(9);
    // Seeded before and mirrored after, as in initialize(): the unit draws its words inside this
    // call.
    ASSERT_EQ(unit->reset(), noErr);
    reference.seed(9, 2);
    out.clear();
    ASSERT_EQ(render(100, out), noErr);
    expectMatches(100, 100, out, 0, "after reset");

    ASSERT_EQ(unit->uninitialize(), noErr);
    // Refused without pulling, so the last stretch begins at frame 200. The parameter value,
    // unlike the kernels, outlives uninitialize().
    EXPECT_EQ(render(100, out), kUninitialized);
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.5f));
    ASSERT_NO_FATAL_FAILURE(initialize(10));
    out.clear();
    ASSERT_EQ(render(100, out), noErr);
    // Ties the new words to seed 10 and the input to the 200 frames pulled before.
    expectMatches(200, 100, out, 0, "after initialising again");
}

TEST_F(AuHost, SilenceFlag) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "not in place");
        Feed input;
        input.channels.assign(2, std::vector<float>(256, 0.0f));
        // Frames 0 to 127 are zeros and match the silence the feed announces; the second half is a
        // constant 0.25.
        for (std::size_t j = 128; j < 256; ++j) input.channels[0][j] = input.channels[1][j] = 0.25f;
        input.flagSilent = true;
        ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, inPlace, false}, std::move(input), 12));

        Output out;
        AudioUnitRenderActionFlags flags = 0;
        // The feed's flag has to travel through the unit to the host's flag word.
        ASSERT_EQ(render(128, out, &flags), noErr);
        EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, kAudioUnitRenderAction_OutputIsSilence);
        if (inPlace) {
            // The kernels' processed replacements stay where they were written.
            expectMatches(0, 128, out, 0, "silent, in place");
        } else {
            for (const auto& channel : out)
                for (float v : channel) ASSERT_EQ(bitsOf(v), 0u) << "silent output is zeroed";
            // The results are thrown away. The steps are needed because the unit advanced its
            // filters and words over these 128 frames, and the comparison after the silence
            // depends on both.
            for (std::size_t c = 0; c < 2; ++c)  // the kernels ran all the same
                for (std::size_t j = 0; j < 128; ++j) reference.step(c, 0.0f, k);
        }

        // Sound again: the flag the host left set is cleared.
        feed.flagSilent = false;
        out.clear();
        // Set on purpose before the call, so the test sees the unit clear it and not merely leave
        // a zero alone.
        flags = kAudioUnitRenderAction_OutputIsSilence;
        ASSERT_EQ(render(128, out, &flags), noErr);
        EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
        expectMatches(128, 128, out, 0, "after silence");
    }
}

// Four events cut a slice of 600 frames into stretches with different coefficients, and the state
// runs on across the cuts.
TEST_F(AuHost, ScheduledParameterEventsSplitTheSlice) {
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, true, false, false}, Feed::random(2, 2048, 6), 13, 44100.0, 0.73f));
    // Fields left out are zero, which means element 0 and parameter 0.
    auto immediate = [](UInt32 offset, float value) {
        AudioUnitParameterEvent e{};
        e.scope = kAudioUnitScope_Global;
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate.bufferOffset = offset;
        e.eventValues.immediate.value = value;
        return e;
    };
    AudioUnitParameterEvent ramp{};
    ramp.eventType = kParameterEvent_Ramped;
    // Start, length, first value, last value. As the segments below show, the ramp acts as one
    // step to 0.1 at frame 350 + 150 = 500; nothing changes at 350, and the 0.6 is not heard.
    ramp.eventValues.ramp = {350, 150, 0.6f, 0.1f};  // ends at 500
    // Out of order on purpose; the one at 700 lies past the slice.
    const AudioUnitParameterEvent events[] = {immediate(300, 0.9f), immediate(700, 0.33f), ramp,
                                              immediate(100, 0.2f)};

    // Refused events schedule nothing.
    AudioUnitParameterEvent wrongScope = immediate(10, 0.0f), wrongElement = wrongScope,
                            wrongId = wrongScope, wrongType = wrongScope;
    wrongScope.scope = kAudioUnitScope_Input;
    wrongElement.element = 1;
    wrongId.parameter = 1;
    wrongType.eventType = 3;
    // The first event is good and the second is not. Had the first been kept, frames 10 to 99
    // would play with value 0 instead of 0.73 and the first segment would fail.
    const AudioUnitParameterEvent mixed[] = {immediate(10, 0.0f), wrongId};
    EXPECT_EQ(unit->scheduleParameters(&wrongScope, 1), kInvalidParameter);
    EXPECT_EQ(unit->scheduleParameters(&wrongElement, 1), kInvalidElement);
    EXPECT_EQ(unit->scheduleParameters(mixed, 2), kInvalidParameter);
    EXPECT_EQ(unit->scheduleParameters(&wrongType, 1), paramErr);
    EXPECT_EQ(unit->scheduleParameters(nullptr, 1), paramErr);
    // 65 events in a single call are too many, though each one is valid.
    std::vector<AudioUnitParameterEvent> tooMany(65, immediate(0, 0.0f));
    EXPECT_EQ(unit->scheduleParameters(tooMany.data(), 65), paramErr);

    ASSERT_EQ(unit->scheduleParameters(events, 4), noErr);
    Output out;
    ASSERT_EQ(render(600, out), noErr);
    struct Segment {
        UInt32 from, to;
        float freq;
    };
    // Sorted by offset: 0.73 from before the slice, 0.2 from 100, 0.9 from 300, 0.1 from 500. One
    // reference runs through all four, so a cut that lost filter state or a word would break the
    // following segment.
    for (const Segment s : {Segment{0, 100, 0.73f}, Segment{100, 300, 0.2f}, Segment{300, 500, 0.9f},
                            Segment{500, 600, 0.1f}}) {
        ::expectMatches(reference, feed, s.from, s.to - s.from, out, s.from,
                        mavrel::blockCoefficient(s.freq, 44100.0), "segment");
    }
    // The event at 700 lies beyond the 600 frames, yet its value is the parameter once the slice
    // is over. No sample of this slice used it.
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.33f));
    // Events last for one slice only.
    out.clear();
    // The whole slice runs at 0.33 from its first frame.
    ASSERT_EQ(render(50, out), noErr);
    ::expectMatches(reference, feed, 600, 50, out, 0, mavrel::blockCoefficient(0.33f, 44100.0), "next slice");
}

// The saving unit is not initialised and the restoring one is. 1.7 exceeds the parameter's maximum
// of 1, so the equality of bits shows that neither side clamps it.
TEST_F(AuHost, StateRestoresIntoANewInstanceUnbounded) {
    auto first = openUnit();
    ASSERT_EQ(first->setParameter(0, 0, 0, 1.7f), noErr);
    CFPropertyListRef saved = nullptr;
    ASSERT_EQ(first->getProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, saved), noErr);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(CFGetTypeID(saved), CFDataGetTypeID());
    // A count of 1 means the test holds the one reference, which it gives back after the restore.
    EXPECT_EQ(CFGetRetainCount(saved), 1);
    const auto* block = CFDataGetBytePtr(static_cast<CFDataRef>(saved));
    // The bytes are copied, so the comparison does not depend on how long the data object lives.
    const std::vector<UInt8> bytes(block, block + CFDataGetLength(static_cast<CFDataRef>(saved)));
    // Four letters, then version 1, count 1, ID 0 and the value as 32-bit words with the lowest
    // byte first. 1.7f has the bits 0x3FD9999A, hence 9A 99 D9 3F.
    const std::vector<UInt8> expected = {'M', 'v', 'A', 'U', 1, 0, 0, 0, 1, 0, 0, 0,
                                         0, 0, 0, 0, 0x9A, 0x99, 0xD9, 0x3F};  // ID 0, 1.7f
    EXPECT_EQ(bytes, expected);

    auto second = openUnit();
    ASSERT_EQ(second->initialize(), noErr);
    ASSERT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, saved), noErr);
    EXPECT_EQ(bitsOf(parameter(*second)), bitsOf(1.7f));
    CFRelease(saved);

    // Malformed states are refused and change nothing.
    auto variant = [&](auto edit) {
        // Each edit starts from the good block again, so one fault cannot hide another.
        std::vector<UInt8> b = expected;
        edit(b);
        return b;
    };
    const std::vector<std::vector<UInt8>> bad = {
        variant([](auto& b) { b[0] = 'X'; }),                          // magic
        variant([](auto& b) { b[4] = 2; }),                            // version
        variant([](auto& b) { b.pop_back(); }),                        // truncated
        variant([](auto& b) { b.push_back(0); }),                      // trailing byte
        variant([](auto& b) { b[8] = 2; }),                            // count beyond the data
        variant([](auto& b) { b[12] = 1; }),                           // unknown parameter
        std::vector<UInt8>(expected.begin(), expected.begin() + 11),   // short header
        {},
    };
    // Unlike the 1.7 inside the block, so a state applied before it was refused would be seen in
    // the parameter.
    ASSERT_EQ(second->setParameter(0, 0, 0, 0.25f), noErr);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        // The empty entry becomes a data object of length 0, which is a bad value; a null
        // reference is tried further down and gets another error.
        CFDataRef data = CFDataCreate(kCFAllocatorDefault, bad[i].data(), CFIndex(bad[i].size()));
        ASSERT_NE(data, nullptr);
        CFPropertyListRef state = data;
        EXPECT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, 0, 0, state), kInvalidValue) << i;
        // The unit refused the state, and the test gives up its own reference whatever the answer
        // was.
        CFRelease(data);
        EXPECT_EQ(bitsOf(parameter(*second)), bitsOf(0.25f)) << i;
    }
    CFPropertyListRef none = nullptr;
    EXPECT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, 0, 0, none), paramErr);
    // A constant string: a valid property list object but not data. It is not released, because
    // the test did not create it.
    CFPropertyListRef notData = CFSTR("Freq");
    EXPECT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, 0, 0, notData), kInvalidValue);
    // Scope and value are both wrong, and the scope error is the one returned.
    EXPECT_EQ(second->setProperty(kAudioUnitProperty_ClassInfo, 1, 0, none), kInvalidScope);
    EXPECT_EQ(bitsOf(parameter(*second)), bitsOf(0.25f));
}

// ---- two opens ----

std::atomic<int> storedCount{0};
// Set by the test to let the waiting open go on. It is atomic, like the counter, because the
// test's thread writes it while another thread reads it.
std::atomic<bool> releaseFirst{false};

// Runs inside the storage call of an open. The first caller gets 0 from fetch_add and waits in the
// loop; any later caller is counted and passes straight through.
void blockFirstOpen(ComponentInstance, Handle) {
    if (storedCount.fetch_add(1) == 0) {
        while (!releaseFirst.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Stops one open midway and shows that another cannot get as far as its storage call until the
// first has finished.
TEST_F(AuHost, SecondOpenWaitsForTheFirst) {
    // Fetched before the threads start, so loading the module plays no part in their timing.
    AuModule& m = module();
    // Both variables are globals and are set back here, so the test can run more than once in a
    // process.
    storedCount = 0;
    releaseFirst = false;
    mavrel::hosting::setStorageHook(&blockFirstOpen);
    std::unique_ptr<AuInstance> a, b;
    std::atomic<bool> secondDone{false};
    OSStatus statusA = -1, statusB = -1;
    std::thread first([&] { a = AuInstance::open(m.entry(), statusA); });
    while (storedCount.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The first open now holds the open lock, stopped inside the storage call.
    std::thread second([&] {
        // Waits inside this call, so the flag set on the next line tells whether the open has
        // returned.
        b = AuInstance::open(m.entry(), statusB);
        secondDone = true;
    });
    // Gives the second thread time to reach its storage call if nothing held it back; the counter
    // would then read 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(storedCount.load(), 1) << "the second open must not construct while the first holds the lock";
    EXPECT_FALSE(secondDone.load());
    // Has to come before the joins, since the first thread does not finish until it sees this.
    releaseFirst = true;
    first.join();
    second.join();
    // Taken out after both threads have ended, so no open can be inside the hook or about to call
    // it.
    mavrel::hosting::setStorageHook(nullptr);
    EXPECT_EQ(statusA, noErr);
    EXPECT_EQ(statusB, noErr);
    EXPECT_EQ(storedCount.load(), 2);
    ASSERT_TRUE(a && b);
    // The two units are alive together and must have storage of their own.
    EXPECT_NE(a->storage(), b->storage());
}

// ---- a connected source unit ----

TEST_F(AuHost, PullsInputFromAConnectedUnit) {
    ASSERT_NO_FATAL_FAILURE(open(Layout{2, false, false, false}, Feed::random(2, 512, 7)));
    // This unit keeps its initial parameter of 0.5, the value the fixture gave the source, so one
    // coefficient serves for both.
    auto effect = openUnit();
    ASSERT_NO_FATAL_FAILURE(configure(*effect, layout, rate));
    const AudioUnitConnection connection{unit->unit(), 0, 0};
    ASSERT_EQ(effect->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, connection), noErr);
    // A unit cannot be its own source, and input 1 below does not exist. Both attempts are
    // refused, and the render later shows that the good connection is still in place.
    const AudioUnitConnection self{effect->unit(), 0, 0};
    EXPECT_EQ(effect->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, self), kInvalidValue);
    const AudioUnitConnection wrongInput{unit->unit(), 0, 1};
    EXPECT_EQ(effect->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, wrongInput), kInvalidElement);
    // The order counts. This seeds, lets the source draw two words and has the reference repeat
    // them, so the effect initialised next draws the third and fourth.
    ASSERT_NO_FATAL_FAILURE(initialize(14));
    ASSERT_EQ(effect->initialize(), noErr);
    Reference second;  // the two words after the source's
    // The first two words belong to the source and are passed over; drawNext() then replaces them
    // with the effect's.
    second.seed(14, 2);
    second.drawNext(2);

    Output out;
    // Only the effect is rendered. It pulls the source, which in turn pulls the feed.
    ASSERT_EQ(renderSlice(*effect, layout, 256, out), noErr);
    Feed chained;
    // The source's expected output becomes the effect's input, so the second comparison checks the
    // whole chain without reading the source's buffers.
    chained.channels.assign(2, {});
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t j = 0; j < 256; ++j) chained.channels[c].push_back(reference.step(c, feed.channels[c][j], k));
    ::expectMatches(second, chained, 0, 256, out, 0, k, "through two units");
}

// ---- listeners and notifications ----

struct Heard {
    // One object counts for both kinds of callback. Its address is the refCon, and it also tells
    // registrations with the same function apart.
    int properties = 0;
    int pre = 0;
    int post = 0;
};

// Counts calls and looks at none of the arguments, so a notice about another property would be
// counted too.
void listener(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++static_cast<Heard*>(refCon)->properties;
}

// The same function is called before and after a render; the flags say which of the two it is.
OSStatus notify(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                AudioBufferList*) {
    Heard& heard = *static_cast<Heard*>(refCon);
    if (*flags & kAudioUnitRenderAction_PreRender) ++heard.pre;
    if (*flags & kAudioUnitRenderAction_PostRender) ++heard.post;
    return noErr;
}

TEST_F(AuHost, ListenersAndRenderNotifications) {
    unit = openUnit();
    Heard heard;
    // A missing function is refused at registration and not left to fail at the first change.
    EXPECT_EQ(unit->addPropertyListener(kAudioUnitProperty_MaximumFramesPerSlice, nullptr, &heard), paramErr);
    ASSERT_EQ(unit->addPropertyListener(kAudioUnitProperty_MaximumFramesPerSlice, &listener, &heard), noErr);
    ASSERT_EQ(unit->setMaximumFramesPerSlice(512), noErr);
    EXPECT_EQ(unit->setMaximumFramesPerSlice(0), kInvalidValue);
    // One call for the change to 512; the refused value 0 gives no notice.
    EXPECT_EQ(heard.properties, 1);
    ASSERT_EQ(unit->removePropertyListenerWithUserData(kAudioUnitProperty_MaximumFramesPerSlice, &listener, &heard), noErr);
    ASSERT_EQ(unit->setMaximumFramesPerSlice(256), noErr);
    // Still 1, although the limit was changed to 256 after the listener had been removed.
    EXPECT_EQ(heard.properties, 1);

    feed = Feed::random(2, 64, 8);
    ASSERT_EQ(unit->setRenderCallback(&Feed::render, &feed), noErr);
    // With `other`, the seven spares make eight registrations, which is as many as the unit takes.
    Heard other, spare[7];
    ASSERT_EQ(unit->addRenderNotify(&notify, &heard), noErr);
    ASSERT_EQ(unit->addRenderNotify(&notify, &other), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
    Output out;
    ASSERT_EQ(renderSlice(*unit, Layout{2, false, true, false}, 32, out), noErr);
    EXPECT_EQ(heard.pre, 1);
    EXPECT_EQ(heard.post, 1);
    // Removal matches proc and refCon together.
    ASSERT_EQ(unit->removeRenderNotify(&notify, &heard), noErr);
    // The second render reaches `other` alone, so its count rises to 2 while the removed one stays
    // at 1.
    ASSERT_EQ(renderSlice(*unit, Layout{2, false, true, false}, 32, out), noErr);
    EXPECT_EQ(heard.pre, 1);
    EXPECT_EQ(other.pre, 2);
    // A fixed number of registrations (no allocation while rendering); a freed one is reused.
    for (Heard& h : spare) ASSERT_EQ(unit->addRenderNotify(&notify, &h), noErr);
    // The ninth registration fails. Once `other` is removed its place is free, and the same call
    // succeeds.
    EXPECT_EQ(unit->addRenderNotify(&notify, &heard), memFullErr);
    ASSERT_EQ(unit->removeRenderNotify(&notify, &other), noErr);
    EXPECT_EQ(unit->addRenderNotify(&notify, &heard), noErr);
}

TEST_F(AuHost, RenderRunsWithFlushToZeroAndDenormalsAreZero) {
    // One frame from the zero state of a mono unit; `word` gets the word its dither used.
    auto renderOne = [this](float value, Float64 sampleRate, float input, unsigned seed, std::uint32_t* word) {
        Feed one;
        // One channel with one frame, enough for the single sample rendered below.
        one.channels = {{input}};
        // ASSERT macros cannot be used in a lambda that returns a value, so a failure in start()
        // is asked for on the next line.
        start(Layout{1, false, false, false}, std::move(one), seed, sampleRate, value);
        if (HasFatalFailure()) return 0.0f;
        *word = mavrel::advanceNoise(reference.words[0]);
        Output out;
        EXPECT_EQ(render(1, out), noErr);
        return out.empty() ? 0.0f : out[0][0];
    };
    // The mode register of this thread as it was before any render; compared again after two
    // renders.
    const unsigned before = _mm_getcsr();
    std::uint32_t word;
    // A denormal Freq reads as zero (k = 0) and renders as Freq 0 does, even
    // at the lowest rate a unit accepts, where read as the tiny value it is k
    // is not 0 (though far too small to change an output sample).
    const float denormalFreq = 1e-40f;
    // Checked outside a render, where denormals keep their value. If the coefficient were 0 here
    // as well, the comparison below would prove nothing.
    ASSERT_NE(mavrel::blockCoefficient(denormalFreq, 1.0), 0.0);
    // Rate, input and seed are the same in both renders, so they share the dither word and could
    // differ only through the parameter.
    const float passed = renderOne(denormalFreq, 1.0, 0.375f, 15, &word);
    std::uint32_t zeroWord;
    EXPECT_EQ(bitsOf(passed), bitsOf(renderOne(0.0f, 1.0, 0.375f, 15, &zeroWord)));
    constexpr unsigned kStatusFlags = 0x3F;  // sticky exception flags, not modes
    // Arithmetic may set the sticky bits, so they are masked out and the control bits alone have
    // to agree.
    EXPECT_EQ(_mm_getcsr() & ~kStatusFlags, before & ~kStatusFlags) << "modes restored after the render";
    // A denormal input sample reads as zero and is replaced like silence.
    std::uint32_t otherWord;
    EXPECT_EQ(bitsOf(renderOne(0.5f, 44100.0, 1e-40f, 18, &word)),
              bitsOf(renderOne(0.5f, 44100.0, 0.0f, 18, &otherWord)));

    // A y whose single rounding is denormal counts as zero for the exponent:
    // find a rate at which the second sample from the zero state gives one
    // (the first alone would need a block coefficient above 1). The second
    // input, just above the silence threshold so that the difference can be
    // finer than 2^-126, is about 0.92 times what the lowpass then holds.
    const float x2 = std::ldexp(1.0f, -76);
    // The divisor is about 0.0572, so the first input is about 17.5 times the second. Both are far
    // too small for any normal output but still normal floats themselves.
    const float x1 = static_cast<float>(static_cast<double>(x2) / (0.92 * (15.0 / 16.0) / 16.0 / (1.0 - 0.92 / 16.0)));
    // Starts from a zero state on each call, so the result depends on the rate alone and the
    // search below can try rates in any order.
    auto secondY = [&](double r) {
        mavrel::ChannelState state;
        const double k = mavrel::blockCoefficient(0.5f, r);
        mavrel::processSample(state, static_cast<double>(x1), k);
        return mavrel::processSample(state, static_cast<double>(x2), k);
    };
    double low = 30000.0, high = 60000.0;  // y changes sign between them
    // The bisection needs opposite signs at its ends.
    ASSERT_LT(secondY(low) * secondY(high), 0.0);
    // Stops when the two bounds are neighbouring doubles, which takes about 52 halvings for this
    // range; the 200 is a mere upper bound.
    for (int i = 0; i < 200 && std::nextafter(low, high) < high; ++i) {
        const double mid = low + (high - low) / 2;
        ((secondY(mid) < 0.0) == (secondY(low) < 0.0) ? low : high) = mid;
    }
    // Looks outwards from the crossing in both directions, one double at a time, because the
    // values nearest to zero lie around it.
    double found = 0.0, y = 0.0, up = low, down = low;
    for (int i = 0; i < 20000 && found == 0.0; ++i) {
        for (const double r : {up, down}) {
            const double candidate = secondY(r);
            // 2^-126 is the smallest normal float. An exact zero is no use, since it gives the
            // same result with or without the denormal modes.
            if (candidate != 0.0 && std::fabs(candidate) < std::ldexp(1.0, -126)) {
                found = r;
                y = candidate;
                break;
            }
        }
        up = std::nextafter(up, 1e9);
        down = std::nextafter(down, 0.0);
    }
    ASSERT_TRUE(y != 0.0 && std::fabs(y) < std::ldexp(1.0, -126)) << "no rate found";
    float out;
    {
        Feed two;
        two.channels = {{x1, x2}};
        // Renders the two samples at the rate just found, so the unit computes the same y as the
        // search did.
        start(Layout{1, false, false, false}, std::move(two), 16, found, 0.5f);
        ASSERT_FALSE(HasFatalFailure());
        // The word is advanced once per frame, so the dither of the second frame uses the word
        // advanced twice.
        word = mavrel::advanceNoise(mavrel::advanceNoise(reference.words[0]));
        Output rendered;
        ASSERT_EQ(render(2, rendered), noErr);
        ASSERT_EQ(rendered[0].size(), 2u);
        out = rendered[0][1];
    }
    float flushed;
    {
        // Lives for this block only, so the first conversion runs under its modes and the one
        // after the block without them.
        DenormalModes modes;
        // Volatile makes the program load the value here at run time, so the conversion cannot be
        // worked out ahead under other modes.
        volatile double vy = y;
        flushed = mavrel::ditherToFloatExtended(vy, word);
    }
    const float unflushed = mavrel::ditherToFloatExtended(y, word);
    EXPECT_EQ(bitsOf(out), bitsOf(flushed));
    // Together with the equality before it this shows which way the unit took; if both conversions
    // gave the same bits the test would tell nothing.
    EXPECT_NE(bitsOf(out), bitsOf(unflushed));
    EXPECT_GT(std::fabs(out), 1e-20f) << "the noise of a zero exponent, not a denormal";
}

// ---- where the extended dither parts from the double one ----

TEST_F(AuHost, ExtendedDitherDiffersFromTheDoubleOneEndToEnd) {
    // y = 1 + 2^-24 - 2^-52 from the first shaped sample of the zero state:
    // input 1 + 2^-23 at a Freq and rate found here (the state stays zero at
    // Freq 0 until then).
    const float x = 1.0f + std::ldexp(1.0f, -23);
    // 1 + 2^-24 lies halfway between the floats 1 and 1 + 2^-23. The target is the double just
    // below that tie, so a tiny noise term decides how it rounds.
    const double target = 1.0 + std::ldexp(1.0, -24) - std::ldexp(1.0, -52);
    const float tieFreq = 0.00075f;
    // The first shaped sample from a zero state, as a function of the rate alone.
    auto yAt = [&](double r) {
        mavrel::ChannelState state;
        return mavrel::processSample(state, static_cast<double>(x), mavrel::blockCoefficient(tieFreq, r));
    };
    // y grows with the rate (k shrinks): bisect, then walk the last doubles.
    double low = 50000.0, high = 200000.0;
    // The target has to lie strictly between the two ends, or the bisection would close in on one
    // of them.
    ASSERT_LT(yAt(low), target);
    ASSERT_GT(yAt(high), target);
    for (int i = 0; i < 200 && std::nextafter(low, high) < high; ++i) {
        const double mid = low + (high - low) / 2;
        (yAt(mid) < target ? low : high) = mid;
    }
    double tieRate = low;
    // Starts from the last rate found below the target and steps up by single doubles until y
    // equals it exactly; being close is not enough to land beside the tie.
    for (int i = 0; i < 4000 && yAt(tieRate) != target; ++i) tieRate = std::nextafter(tieRate, 1e9);
    ASSERT_EQ(bitsOf(yAt(tieRate)), bitsOf(target)) << "no rate gives the target";

    // The first frame whose advanced word lies where the two dithers differ.
    std::srand(17);
    // Repeats the one draw of a mono unit initialised after srand(17), so the search walks the
    // same words as the render later.
    std::uint32_t word = mavrel::seedNoise();
    std::size_t frame = 0;
    for (;; ++frame) {
        // `next` is the word the dither uses in this frame and `word` the one before it. After the
        // break `word` still belongs to the frame before, so the last check advances it once more.
        const std::uint32_t next = mavrel::advanceNoise(word);
        if (mavrel::ditherToFloatExtended(target, next) != mavrel::ditherToFloat(target, next)) break;
        word = next;
        // Ends the search with a failure if no such word turns up within twenty million frames.
        ASSERT_LT(frame, 20000000u);
    }

    Feed input;
    // Constant 0.5 up to the chosen frame, whose sample is then replaced by x.
    input.channels = {std::vector<float>(frame + 1, 0.5f)};
    input.channels[0][frame] = x;
    ASSERT_NO_FATAL_FAILURE(open(Layout{1, false, true, false}, std::move(input), tieRate, 0.0f));
    // Larger slices than the initial limit allows keep the number of render calls down. It has to
    // be set before initialising.
    ASSERT_EQ(unit->setMaximumFramesPerSlice(65536), noErr);
    ASSERT_NO_FATAL_FAILURE(initialize(17));
    Output out;
    for (std::size_t done = 0; done < frame;) {
        // The last slice takes what is left: 150000 frames would go as 65536, 65536 and 18928. If
        // the frame is 0 nothing is rendered here.
        const UInt32 n = UInt32(std::min<std::size_t>(65536, frame - done));
        ASSERT_EQ(render(n, out), noErr);
        done += n;
    }
    // With Freq 0 the input comes through with its bits unchanged, which supports the assumption
    // that the filter has stayed at zero.
    for (std::size_t j = 0; j < frame; ++j) ASSERT_EQ(bitsOf(out[0][j]), bitsOf(0.5f)) << j;
    // Changed between two slices, so it takes effect exactly at the chosen frame.
    ASSERT_EQ(unit->setParameter(0, 0, 0, tieFreq), noErr);
    out.clear();
    ASSERT_EQ(render(1, out), noErr);
    EXPECT_EQ(bitsOf(out[0][0]), bitsOf(1.0f)) << "extended sum rounds onto the tie, then to even";
    EXPECT_EQ(bitsOf(mavrel::ditherToFloat(target, mavrel::advanceNoise(word))),
              bitsOf(1.0f + std::ldexp(1.0f, -23)))
        << "the double dither rounds the same sum up";
}

// ---- recovery from non-finite values ----

// A NaN or infinite "Freq" or input sample spoils the output up to the end of
// the kernel call it arrives in and never more: the next call starts the
// channel from the zero state, its noise word carrying on.
TEST_F(AuHost, ANonFiniteValueSpoilsOnlyItsSlice) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float freq;       // in force for the first slice
        bool viaState;    // set through a ClassInfo restore rather than SetParameter
        float sample;     // written to both channels at frame `at` of the first slice
        std::size_t at;
    };
    // The first two cases spoil the coefficient for the whole slice, the last two spoil one sample
    // in the middle or at the very end of it.
    const Case cases[] = {
        {"NaN Freq", nan, false, 0.0f, 0},
        {"NaN Freq restored from a state", nan, true, 0.0f, 0},
        {"NaN sample", 0.5f, false, nan, 40},
        {"infinite sample", 0.5f, false, -inf, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed input = Feed::random(2, 300, 21);
        // A 0 in the table means no bad sample. NaN compares unequal to everything, so it counts
        // as one.
        const bool badSample = c.sample != 0.0f;
        if (badSample) input.channels[0][c.at] = input.channels[1][c.at] = c.sample;
        // Started with the normal 0.5, so the fixture's k is the coefficient of the slice after
        // the bad one.
        ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, true, false}, std::move(input), 22));
        if (c.viaState) {
            std::vector<UInt8> block = {'M', 'v', 'A', 'U', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            // The value takes bytes 16 to 19 of the block. Copying its bytes keeps the NaN as it
            // is.
            std::memcpy(block.data() + 16, &c.freq, 4);
            CFDataRef data = CFDataCreate(kCFAllocatorDefault, block.data(), CFIndex(block.size()));
            CFPropertyListRef state = data;
            ASSERT_EQ(unit->setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
            CFRelease(data);
        } else {
            ASSERT_EQ(unit->setParameter(0, kAudioUnitScope_Global, 0, c.freq), noErr);
        }
        Output out;
        ASSERT_EQ(render(100, out), noErr);
        // Computed from the value of the first slice; for the bad samples that is 0.5, so it
        // equals k.
        const double spoiled = mavrel::blockCoefficient(c.freq, rate);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t j = 0; j < 100; ++j) {
                // Runs for every frame, also where the result is not compared, because each step
                // advances the channel's word.
                const float expected = reference.step(ch, feed.channels[ch][j], spoiled);
                // With the NaN at frame 40, frames 0 to 39 must match in every bit. From 40 to 99
                // the output just has to be non-finite; its exact bits are not checked.
                if (badSample && j < c.at) {
                    ASSERT_EQ(bitsOf(out[ch][j]), bitsOf(expected)) << "before the sample, frame " << j;
                } else {
                    ASSERT_FALSE(std::isfinite(out[ch][j])) << "up to the end of the slice, frame " << j;
                }
            }
        }
        // seed() would not do here, since it draws new words as well. The states go back to zero
        // and the words stay where the first 100 frames left them.
        reference.states.assign(2, mavrel::ChannelState{});  // the words carry on
        // Back to the value behind k; without it the first two cases would spoil the second slice
        // too.
        ASSERT_EQ(unit->setParameter(0, kAudioUnitScope_Global, 0, 0.5f), noErr);
        out.clear();
        ASSERT_EQ(render(200, out), noErr);
        expectMatches(100, 200, out, 0, "the next slice, from the zero state");
    }
}

// A "Freq" or rate that asks the one-pole for a coefficient above 1 gets 1: the
// output stays finite and follows the engine.
TEST_F(AuHost, AnOutOfRangeCoefficientIsBounded) {
    struct Case {
        const char* what;
        Float64 rate;
        float freq;
    };
    // Two cases reach the bound through the parameter and two through a low rate.
    for (const Case c : {Case{"infinite Freq", 44100.0, std::numeric_limits<float>::infinity()},
                         Case{"Freq 40", 44100.0, 40.0f}, Case{"1 Hz", 1.0, 0.5f},
                         Case{"4000 Hz, Freq 1", 4000.0, 1.0f}}) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start(Layout{1, false, true, false}, Feed::random(1, 4096, 30), 31, c.rate, c.freq));
        // Makes sure that the case really hits the bound; a smaller coefficient would pass the
        // rest without testing it.
        ASSERT_EQ(bitsOf(k), bitsOf(1.0));
        Output out;
        // Eight slices of 512 use up the 4096 frames, long enough for a growing output to show.
        for (int slice = 0; slice < 8; ++slice) ASSERT_EQ(render(512, out), noErr);
        expectMatches(0, 4096, out, 0, "bounded");
        for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
    }
}

// ---- render cycles ----

constexpr OSStatus kCannotDoInCurrentContext = -10863;

// Starts at 1, which is neither noErr nor the error expected by the callers, so a read that writes
// nothing fails the comparison.
OSStatus lastRenderError(const AuInstance& unit) {
    OSStatus last = 1;
    EXPECT_EQ(unit.getProperty(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, last), noErr);
    return last;
}

// Two units are each connected to the other's input, so a render would call itself without end. It
// has to stop with an error that both units remember.
TEST_F(AuHost, AConnectionCycleAnswersAnErrorInsteadOfRecursing) {
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, false, false}, Feed::random(2, 512, 23), 24));
    auto other = openUnit();
    ASSERT_NO_FATAL_FAILURE(configure(*other, layout, rate));
    ASSERT_EQ(other->initialize(), noErr);
    const AudioUnitConnection toOther{other->unit(), 0, 0}, toUnit{unit->unit(), 0, 0};
    // The connection takes the place of the feed's callback that start() had installed.
    ASSERT_EQ(unit->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, toOther), noErr);
    ASSERT_EQ(other->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, toUnit), noErr);
    // Tried twice, so a unit that still took itself to be rendering, or got past the check, after
    // the first failure would show.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Output out;
        bool untouched = false;
        EXPECT_EQ(render(64, out, nullptr, &untouched), kCannotDoInCurrentContext);
        EXPECT_TRUE(untouched);
        EXPECT_EQ(lastRenderError(*unit), kCannotDoInCurrentContext);
        EXPECT_EQ(lastRenderError(*other), kCannotDoInCurrentContext);
    }
    // Cut the cycle: both render again, the first through the second.
    ASSERT_EQ(other->setRenderCallback(&Feed::render, &feed), noErr);
    Output out;
    // Goes from this unit to the other and on to the feed. The second unit's words are not tracked
    // here, so the samples are checked for being finite and not against the reference.
    ASSERT_EQ(render(64, out), noErr);
    for (const auto& channel : out)
        for (float v : channel) ASSERT_TRUE(std::isfinite(v));
}

// A supplier that renders the unit it is feeding.
struct Reentrant {
    // Set by the test once the unit is open; it must stay valid as long as the callback is
    // installed.
    const AuInstance* unit = nullptr;
    // What the nested render answered. The initial 1 would remain if the callback were not
    // reached.
    OSStatus inner = 1;
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp,
                           UInt32, UInt32 frames, AudioBufferList* data) {
        auto& self = *static_cast<Reentrant*>(refCon);
        AudioUnitRenderActionFlags flags = 0;
        // Runs while the outer render waits for its input, and hands the outer call's buffers to
        // the nested one.
        self.inner = self.unit->render(&flags, stamp, 0, frames, data);
        // Passing the error on makes the outer render fail with the same code.
        return self.inner;
    }
};

TEST_F(AuHost, ASupplierThatRendersItsOwnUnitGetsAnError) {
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, true, false}, Feed::random(2, 512, 25), 26));
    Reentrant supplier;
    // Taken after start(), which replaces the unit.
    supplier.unit = unit.get();
    ASSERT_EQ(unit->setRenderCallback(&Reentrant::render, &supplier), noErr);
    Output out;
    EXPECT_EQ(render(32, out), kCannotDoInCurrentContext);
    EXPECT_EQ(supplier.inner, kCannotDoInCurrentContext);
    ASSERT_EQ(unit->setRenderCallback(&Feed::render, &feed), noErr);
    ASSERT_EQ(render(32, out), noErr);
    // Starts at frame 0 with the words of the first initialisation: the failed attempt took
    // nothing from the feed and did not advance the kernels.
    expectMatches(0, 32, out, 0, "rendering again");
}

// ---- reset between renders ----

TEST_F(AuHost, AResetDropsTheEventsScheduledBeforeItOnly) {
    // The value 0.4 differs from both events below, so the output tells which of the three is in
    // force at any frame.
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, true, false}, Feed::random(2, 512, 27), 28, 44100.0, 0.4f));
    AudioUnitParameterEvent before{}, after{};
    before.eventType = after.eventType = kParameterEvent_Immediate;
    before.eventValues.immediate = {10, 0.9f};
    after.eventValues.immediate = {20, 0.1f};
    // Scheduled but not yet due when the reset comes.
    ASSERT_EQ(unit->scheduleParameters(&before, 1), noErr);
    std::srand(29);
    ASSERT_EQ(unit->reset(), noErr);
    // The reset drew new words, so the reference follows it. The feed has not been pulled yet and
    // still stands at frame 0.
    reference.seed(29, 2);
    ASSERT_EQ(unit->scheduleParameters(&after, 1), noErr);
    Output out;
    // Had the first event survived, frames 10 to 19 would run at 0.9 and the first comparison
    // would fail. Had the second been lost, the stretch from frame 20 would.
    ASSERT_EQ(render(64, out), noErr);
    ::expectMatches(reference, feed, 0, 20, out, 0, mavrel::blockCoefficient(0.4f, rate), "before the kept event");
    ::expectMatches(reference, feed, 20, 44, out, 20, mavrel::blockCoefficient(0.1f, rate), "after it");
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.1f));
}

}  // namespace

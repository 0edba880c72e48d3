// Audio through the record's processReplacing and processDoubleReplacing,
// bit for bit against the engine run directly with the same noise words.
// The plug-in is driven as hosts drive it: random block sizes (0 and -1
// among them), parameter, chunk and sample-rate changes between blocks,
// precision switches, in-place and crossed buffers.

#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_support.h"
#include "tests/support/sample_rate_cases.h"

namespace conformance {
namespace {

constexpr std::int32_t kMaxFrames = 8192;
constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 8000.0f, 192000.0f, 11025.0f, 88200.0f};

enum class Buffers { separate, inPlace, crossed };

// Host-side buffers: two inputs, two outputs and a third channel on each side
// that the plug-in must never touch, all with guard samples behind the block.
template <typename Sample>
struct HostBuffers {
    static constexpr std::size_t kLength = kMaxFrames + 16;
    std::vector<Sample> channel[6];  // in0 in1 in2 out0 out1 out2
    HostBuffers() {
        for (auto& c : channel) c.assign(kLength, guard());
    }
    static Sample guard() { return static_cast<Sample>(-12345.0); }
};

class Processing : public testing::Test {
protected:
    // One block through both, then the same outputs bit for bit; frames <= 0
    // must leave every buffer as it was.
    template <typename Sample>
    void runBlock(SeededPair& pair, HostBuffers<Sample>& host, SignalSource& source, std::int32_t frames, Buffers mode,
                  float freq, double rate) {
        const std::int32_t filled = frames > 0 ? frames : 0;
        std::vector<Sample> in0(kMaxFrames), in1(kMaxFrames);
        source.fill(in0.data(), in1.data(), filled);
        for (auto& c : host.channel) std::fill(c.begin(), c.end(), HostBuffers<Sample>::guard());

        Sample* inputs[3] = {host.channel[0].data(), host.channel[1].data(), host.channel[2].data()};
        Sample* outputs[3] = {host.channel[3].data(), host.channel[4].data(), host.channel[5].data()};
        if (mode == Buffers::inPlace) {
            outputs[0] = inputs[0];
            outputs[1] = inputs[1];
        } else if (mode == Buffers::crossed) {
            outputs[0] = inputs[1];
            outputs[1] = inputs[0];
        }
        std::copy(in0.begin(), in0.begin() + filled, inputs[0]);
        std::copy(in1.begin(), in1.begin() + filled, inputs[1]);

        std::vector<Sample> ref0(kMaxFrames, HostBuffers<Sample>::guard());
        std::vector<Sample> ref1(kMaxFrames, HostBuffers<Sample>::guard());
        if constexpr (sizeof(Sample) == 4) {
            pair.instance->processReplacing(inputs, outputs, frames);
            pair.reference.processFloat(in0.data(), in1.data(), ref0.data(), ref1.data(), frames, {freq}, rate);
        } else {
            pair.instance->processDoubleReplacing(inputs, outputs, frames);
            pair.reference.processDouble(in0.data(), in1.data(), ref0.data(), ref1.data(), frames, {freq}, rate);
        }

        if (frames <= 0) {
            for (const auto& c : host.channel) {
                for (Sample s : c) ASSERT_EQ(s, HostBuffers<Sample>::guard()) << "written with " << frames << " frames";
            }
            return;
        }
        ASSERT_EQ(std::memcmp(outputs[0], ref0.data(), sizeof(Sample) * filled), 0)
            << "left differs, block of " << frames << " frames";
        ASSERT_EQ(std::memcmp(outputs[1], ref1.data(), sizeof(Sample) * filled), 0)
            << "right differs, block of " << frames << " frames";
        // Nothing after the block, nothing in the third channels.
        for (std::size_t i = filled; i < HostBuffers<Sample>::kLength; ++i) {
            ASSERT_EQ(outputs[0][i], HostBuffers<Sample>::guard());
            ASSERT_EQ(outputs[1][i], HostBuffers<Sample>::guard());
        }
        for (int c : {2, 5}) {
            for (Sample s : host.channel[c]) ASSERT_EQ(s, HostBuffers<Sample>::guard());
        }
    }
};

std::int32_t randomBlockSize(Random& random) {
    switch (random.below(20)) {
        case 0: return 0;
        case 1: return -1;
        case 2: return kMaxFrames;
        case 3: return 1;
        case 4:
        case 5: return 1 + static_cast<std::int32_t>(random.below(kMaxFrames));
        default: return 1 + static_cast<std::int32_t>(random.below(random.below(2) == 0 ? 64 : 1024));
    }
}

// A long run through one instance: everything a host may change between blocks.
TEST_F(Processing, MatchesTheEngineBitForBitThroughHostChanges) {
    SeededPair pair = makeSeededPair(20240607);
    ASSERT_TRUE(pair.instance);
    EXPECT_NE(pair.reference.noiseL, 0u);
    HostBuffers<float> floats;
    HostBuffers<double> doubles;
    SignalSource source(99, true);
    Random random(12345);
    float freq = 0.5f;
    double rate = 44100.0;
    std::int64_t frames = 0;
    for (int block = 0; block < 900 && !HasFatalFailure(); ++block) {
        switch (random.below(10)) {
            case 0: {  // a new parameter value, now and then outside 0..1
                freq = random.below(5) == 0 ? static_cast<float>(random.unit() * 2.0)
                                            : static_cast<float>((random.unit() + 1.0) / 2.0);
                pair.instance->setParameter(0, freq);
                break;
            }
            case 1: {  // a restored chunk, bounded to 0..1
                const float stored = static_cast<float>(random.unit() * 1.5);
                pair.instance->setChunk(&stored, 4);
                freq = stored < 0.0f ? 0.0f : (stored > 1.0f ? 1.0f : stored);
                break;
            }
            case 2: {
                const float r = kRates[random.below(sizeof kRates / sizeof kRates[0])];
                pair.instance->setSampleRate(r);
                rate = static_cast<double>(r);
                break;
            }
            case 3:  // suspend/resume and block size: no reset, no effect on audio
                pair.instance->suspend();
                pair.instance->setBlockSize(static_cast<VstInt32>(1 + random.below(4096)));
                pair.instance->resume();
                break;
            default: break;
        }
        const std::int32_t size = randomBlockSize(random);
        const Buffers mode = static_cast<Buffers>(random.below(3));
        if (random.below(2) == 0) {
            runBlock(pair, floats, source, size, mode, freq, rate);
        } else {
            runBlock(pair, doubles, source, size, mode, freq, rate);
        }
        if (size > 0) frames += size;
    }
    // Every block matched, so the words ran on in step; the run must also be
    // long enough to have met every kind of signal run and block size.
    EXPECT_GT(frames, 100000);
}

// In-place and crossed buffers give exactly the result of separate ones, in
// both precisions, and leave the same state: three seeded instances, one per
// buffer arrangement, against an engine that only ever reads and writes
// separate buffers.
TEST_F(Processing, BufferArrangementsAgree) {
    for (int precision = 0; precision < 2; ++precision) {
        for (Buffers mode : {Buffers::separate, Buffers::inPlace, Buffers::crossed}) {
            SeededPair pair = makeSeededPair(555);
            SignalSource source(7, true);
            HostBuffers<float> floats;
            HostBuffers<double> doubles;
            for (std::int32_t size : {1, 17, 4096, 8192, 3}) {
                if (precision == 0) {
                    runBlock(pair, floats, source, size, mode, 0.5f, 44100.0);
                } else {
                    runBlock(pair, doubles, source, size, mode, 0.5f, 44100.0);
                }
                ASSERT_FALSE(HasFatalFailure());
            }
            // A further block shows the state the arrangement left: the channel
            // memory always, the words wherever the signal falls silent.
            std::vector<double> left(512), right(512);
            source.fill(left.data(), right.data(), 512);
            EXPECT_TRUE(matchesEngine(pair, left.data(), right.data(), 512))
                << "state after arrangement " << static_cast<int>(mode) << ", precision " << precision;
        }
    }
}

// Non-finite and absurd parameter values and rates do not crash the
// instance; it computes what the engine computes (NaN rates are refused).
TEST_F(Processing, NonFiniteValuesMatchTheEngine) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float freq : {nan, inf, -inf, 1e30f, -3.0f, 0.0f}) {
        SeededPair pair = makeSeededPair(31337);
        HostBuffers<double> doubles;
        HostBuffers<float> floats;
        SignalSource source(3, true);
        pair.instance->setParameter(0, freq);
        runBlock(pair, doubles, source, 256, Buffers::separate, freq, 44100.0);
        runBlock(pair, floats, source, 256, Buffers::inPlace, freq, 44100.0);
        // Rates that are no rate at all keep the previous one.
        for (float rate : {nan, inf, -inf, 0.0f, -48000.0f}) pair.instance->setSampleRate(rate);
        runBlock(pair, floats, source, 64, Buffers::crossed, freq, 44100.0);
        ASSERT_FALSE(HasFatalFailure()) << freq;
    }
    // Non-finite input samples, too.
    SeededPair pair = makeSeededPair(8);
    const double in[4] = {inf, -inf, nan, 0.5};
    EXPECT_TRUE(matchesEngine(pair, in, in, 4));
}

// The core's rule through effSetSampleRate's float: the table's rates that a
// float holds, and the float rates below 1 Hz. Each refused one leaves the
// last good rate, at "Freq" 0 too, where a tiny rate would give 0/0.
TEST_F(Processing, RatesFollowTheCoreRule) {
    SeededPair pair = makeSeededPair(2718);
    HostBuffers<float> host;
    SignalSource source(5, true);
    pair.instance->setParameter(0, 0.0f);
    double last = 44100.0;
    std::vector<mavrel::test::SampleRateCase> cases = {{1e-45f, false}, {0.5f, false}, {1.0f, true}};
    for (const mavrel::test::SampleRateCase& c : mavrel::test::kSampleRateCases) {
        if (static_cast<double>(static_cast<float>(c.rate)) == c.rate || c.rate != c.rate) cases.push_back(c);
    }
    for (const mavrel::test::SampleRateCase& c : cases) {
        pair.instance->setSampleRate(static_cast<float>(c.rate));
        if (c.accepted) last = c.rate;
        runBlock(pair, host, source, 128, Buffers::separate, 0.0f, last);
        ASSERT_FALSE(HasFatalFailure()) << c.rate;
        // Back to a rate of this world, whose blocks show the state stayed finite.
        pair.instance->setSampleRate(48000.0f);
        last = 48000.0;
        runBlock(pair, host, source, 128, Buffers::separate, 0.0f, last);
        ASSERT_FALSE(HasFatalFailure()) << c.rate;
    }
}

// A host thread writes the parameter while the audio thread processes. Each
// block must run wholly with one value: its output is the engine's for
// exactly one of the values the writer can have stored by then.
TEST_F(Processing, ParameterWrittenDuringABlockTakesEffectWhole) {
    SeededPair pair = makeSeededPair(6060);
    ASSERT_TRUE(pair.instance);
    AEffect* e = pair.instance->effect();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        bool high = false;
        while (!stop.load(std::memory_order_relaxed)) {
            e->setParameter(e, 0, high ? 0.75f : 0.25f);
            high = !high;
        }
    });
    constexpr std::int32_t kFrames = 512;
    SignalSource source(5, true);
    std::vector<double> d0(kFrames), d1(kFrames), dout0(kFrames), dout1(kFrames), dref0(kFrames), dref1(kFrames);
    std::vector<float> f0(kFrames), f1(kFrames), fout0(kFrames), fout1(kFrames), fref0(kFrames), fref1(kFrames);
    int unmatched = 0;
    for (int block = 0; block < 300; ++block) {
        const bool single = block % 2 == 0;
        if (single) {
            source.fill(f0.data(), f1.data(), kFrames);
            float* inputs[2] = {f0.data(), f1.data()};
            float* outputs[2] = {fout0.data(), fout1.data()};
            pair.instance->processReplacing(inputs, outputs, kFrames);
        } else {
            source.fill(d0.data(), d1.data(), kFrames);
            double* inputs[2] = {d0.data(), d1.data()};
            double* outputs[2] = {dout0.data(), dout1.data()};
            pair.instance->processDoubleReplacing(inputs, outputs, kFrames);
        }
        bool matched = false;
        for (float freq : {0.5f, 0.25f, 0.75f}) {
            mavrel::StereoProcessor candidate = pair.reference;
            bool same;
            if (single) {
                candidate.processFloat(f0.data(), f1.data(), fref0.data(), fref1.data(), kFrames, {freq}, 44100.0);
                same = std::memcmp(fout0.data(), fref0.data(), kFrames * sizeof(float)) == 0 &&
                       std::memcmp(fout1.data(), fref1.data(), kFrames * sizeof(float)) == 0;
            } else {
                candidate.processDouble(d0.data(), d1.data(), dref0.data(), dref1.data(), kFrames, {freq}, 44100.0);
                same = std::memcmp(dout0.data(), dref0.data(), kFrames * sizeof(double)) == 0 &&
                       std::memcmp(dout1.data(), dref1.data(), kFrames * sizeof(double)) == 0;
            }
            if (same) {
                pair.reference = candidate;
                matched = true;
                break;
            }
        }
        if (!matched) {
            ++unmatched;
            break;
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(unmatched, 0) << "a block mixed parameter values, or matched none";
}

// Channel arrays a host failed to fill: nothing is processed, nothing written.
TEST_F(Processing, MissingChannelsAreRefused) {
    SeededPair pair = makeSeededPair(1);
    float a[8] = {};
    float b[8];
    std::fill(b, b + 8, 7.0f);
    float* complete[2] = {a, b};
    float* halfIn[2] = {a, nullptr};
    float* halfOut[2] = {b, nullptr};
    AEffect* e = pair.instance->effect();
    e->processReplacing(e, nullptr, complete, 8);
    e->processReplacing(e, complete, nullptr, 8);
    e->processReplacing(e, halfIn, complete, 8);
    e->processReplacing(e, complete, halfOut, 8);
    for (float s : b) EXPECT_EQ(s, 7.0f);
    double* none = nullptr;
    e->processDoubleReplacing(e, &none, &none, 8);
    e->processReplacing(e, nullptr, nullptr, 0);
    e->processReplacing(e, nullptr, nullptr, -1);
    // The deprecated accumulating entry does nothing at all.
    e->process(e, complete, complete, 8);
    for (float s : b) EXPECT_EQ(s, 7.0f);
    // No words were used: the instance still matches a fresh processor.
    EXPECT_TRUE(matchesEngine(pair, a, a, 8));
}

}  // namespace
}  // namespace conformance

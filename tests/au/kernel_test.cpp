// The Audio Unit kernel and its dither on their own, and the entry's handling
// of exceptions, without a host in between.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "DenormalModes.h"
#include "au/Mavrel.h"
#include "engine/extended_dither.h"
#include "engine/channel_kernel.h"
#include "engine/noise.h"
#include "tests/support/bits.h"

// This executable plays the system for the component code linked into it.
namespace {
Handle lastStored = nullptr;
}
extern "C" void SetComponentInstanceStorage(ComponentInstance, Handle storage) { lastStored = storage; }
extern "C" OSStatus AudioUnitRender(AudioUnit, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                    AudioBufferList*) {
    return kAudioUnitErr_NoConnection;
}

namespace {

using mavrel::au::Mavrel;

using mavrel::test::bitsOf;

// ---------------------------------------------------------------- dither

struct DitherCase {
    const char* what;
    double y;
    std::uint32_t word;
    bool flushing;           // flush-to-zero and denormals-are-zero on, as in a render
    std::uint32_t expected;  // bits of the single-precision result
};

const double kTie = 1.0 + std::ldexp(1.0, -24);        // midway between 1 and 1 + 2^-23
const double kBelowTie = kTie - std::ldexp(1.0, -52);  // the double just below it
const std::uint32_t kOne = 0x3F800000u;
const std::uint32_t kOneUp = 0x3F800001u;  // 1 + 2^-23

// The noise term of y = 0 (e = 0) with the largest word: 2^31 x 3.553e-44 x 2^62.
const std::uint32_t kZeroLargestWord = 0x25CAD727u;  // 3.51872071e-16

TEST(ExtendedDither, TableOfCases) {
    const std::vector<DitherCase> cases = {
        {"tie, largest word rounds up", kTie, 4294967295u, false, kOneUp},
        {"tie, word 0 rounds down", kTie, 0u, false, kOne},
        {"tie, centre word goes to even", kTie, 2147483647u, false, kOne},
        {"negative tie, largest word goes toward zero", -kTie, 4294967295u, false, kOne | 0x80000000u},
        {"negative tie, word 0 goes away from zero", -kTie, 0u, false, kOneUp | 0x80000000u},
        // Just above the tie by over half a double unit: extended rounds the
        // sum onto the tie itself, which then goes to even.
        {"below tie, first word of the band", kBelowTie, 3163841274u, false, kOne},
        {"below tie, last word of the band", kBelowTie, 3164006695u, false, kOne},
        {"below tie, word before the band", kBelowTie, 3163841273u, false, kOne},
        {"below tie, word after the band", kBelowTie, 3164006696u, false, kOneUp},
        {"zero, largest word", 0.0, 4294967295u, false, kZeroLargestWord},
        {"zero, centre word", 0.0, 2147483647u, false, 0u},
        {"far from a midpoint", 0.1, 123456789u, false, bitsOf(0.1f)},
        // A single-precision denormal: without flushing its own exponent scales
        // the noise, which cannot move it.
        {"denormal single, no flushing", std::ldexp(1.0, -140), 4294967295u, false, 0x00000200u},
        // Flushed, it counts as zero for the exponent: the noise of y = 0.
        {"denormal single, flushing, largest word", std::ldexp(1.0, -140), 4294967295u, true, kZeroLargestWord},
        // Flushed and no noise: a denormal result is stored as a zero of its sign.
        {"denormal single, flushing, centre word", std::ldexp(1.0, -140), 2147483647u, true, 0u},
        {"negative denormal, flushing, centre word", -std::ldexp(1.0, -140), 2147483647u, true, 0x80000000u},
    };
    for (const DitherCase& c : cases) {
        volatile double y = c.y;  // keeps the conversions at run time, under the modes
        volatile std::uint32_t word = c.word;
        float result;
        if (c.flushing) {
            DenormalModes modes;
            result = mavrel::ditherToFloatExtended(y, word);
        } else {
            result = mavrel::ditherToFloatExtended(y, word);
        }
        EXPECT_EQ(bitsOf(result), c.expected) << c.what;
    }
}

TEST(ExtendedDither, TheDoubleDitherRoundsTheBandUp) {
    // The double dither rounds the same sums once, to the double above the tie.
    EXPECT_EQ(bitsOf(mavrel::ditherToFloat(kBelowTie, 3163841274u)), kOneUp);
    EXPECT_EQ(bitsOf(mavrel::ditherToFloat(kBelowTie, 3164006695u)), kOneUp);
    EXPECT_EQ(bitsOf(mavrel::ditherToFloat(kBelowTie, 3163841273u)), kOne);
}

TEST(ExtendedDither, ModesAreRestored) {
    const unsigned before = _mm_getcsr();
    {
        DenormalModes modes;
        EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    }
    EXPECT_EQ(_mm_getcsr(), before);
}

// ---------------------------------------------------------------- kernel

// The kernel's steps spelled out with the engine's operations.
struct ReferenceChannel {
    mavrel::ChannelState state;
    std::uint32_t noise;
    float step(float in, double k) {
        const double x = mavrel::replaceSilence(static_cast<double>(in), noise);
        const double y = mavrel::processSample(state, x, k);
        noise = mavrel::advanceNoise(noise);
        return mavrel::ditherToFloatExtended(y, noise);
    }
};

class KernelTest : public ::testing::Test {
protected:
    KernelTest() : unit(reinterpret_cast<ComponentInstance>(&record)), kernel(&unit) {}
    ComponentInstanceRecord record{};
    Mavrel unit;
    Mavrel::MavrelKernel kernel;
};

TEST_F(KernelTest, StrideTwoTouchesOnlyItsChannel) {
    std::srand(11);
    kernel.Reset();
    std::srand(11);
    ReferenceChannel reference{{}, mavrel::seedNoise()};
    const double k = mavrel::blockCoefficient(0.5f, 44100.0);

    std::vector<float> buffer(16);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.05f * float(i) - 0.3f;
    const std::vector<float> input = buffer;
    bool silence = false;
    kernel.Process(buffer.data() + 1, buffer.data() + 1, 8, 2, silence);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (i % 2 == 0) {
            EXPECT_EQ(bitsOf(buffer[i]), bitsOf(input[i])) << i;
        } else {
            EXPECT_EQ(bitsOf(buffer[i]), bitsOf(reference.step(input[i], k))) << i;
        }
    }
    EXPECT_FALSE(silence);
}

TEST_F(KernelTest, ZeroFramesReadAndWriteNothing) {
    std::srand(5);
    kernel.Reset();
    std::srand(5);
    ReferenceChannel reference{{}, mavrel::seedNoise()};
    bool silence = true;
    kernel.Process(nullptr, nullptr, 0, 1, silence);
    EXPECT_TRUE(silence);
    // State and word unchanged: the next samples follow the reference.
    const double k = mavrel::blockCoefficient(0.5f, 44100.0);
    float samples[4] = {0.25f, 0.0f, -0.5f, 1e-30f};
    const float in[4] = {0.25f, 0.0f, -0.5f, 1e-30f};
    kernel.Process(samples, samples, 4, 1, silence);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(samples[i]), bitsOf(reference.step(in[i], k))) << i;
}

TEST_F(KernelTest, FreqZeroPassesRepresentableInputUnchanged) {
    unit.SetParameter(0, 0.0f);
    std::srand(3);
    kernel.Reset();
    const std::vector<float> input = {1.0f, -0.75f, 3.0e-20f, 1.2e-23f, 123456.0f, -1e-10f};
    std::vector<float> output(input.size());
    bool silence = false;
    kernel.Process(input.data(), output.data(), UInt32(input.size()), 1, silence);
    for (std::size_t i = 0; i < input.size(); ++i) EXPECT_EQ(bitsOf(output[i]), bitsOf(input[i])) << i;
}

TEST_F(KernelTest, EachResetDrawsTheNextWord) {
    Mavrel::MavrelKernel second(&unit);
    std::srand(21);
    kernel.Reset();
    second.Reset();
    std::srand(21);
    ReferenceChannel first{{}, mavrel::seedNoise()};
    ReferenceChannel next{{}, mavrel::seedNoise()};
    float a = 0.0f, b = 0.0f;  // silence shows the word
    bool silence = false;
    kernel.Process(&a, &a, 1, 1, silence);
    second.Process(&b, &b, 1, 1, silence);
    const double k = mavrel::blockCoefficient(0.5f, 44100.0);
    EXPECT_EQ(bitsOf(a), bitsOf(first.step(0.0f, k)));
    EXPECT_EQ(bitsOf(b), bitsOf(next.step(0.0f, k)));
    EXPECT_NE(bitsOf(a), bitsOf(b));
}

// ---------------------------------------------------------------- entry

// A component whose construction or requests fail in a chosen way.
struct Failing : ComponentBase {
    static int constructorThrows;
    static bool postConstructorThrows;
    static int live;
    explicit Failing(ComponentInstance instance) : ComponentBase(instance) {
        switch (constructorThrows) {
            case 1: throw std::bad_alloc();
            case 2: throw SInt32(-10875);
            case 3: throw SInt16(-3);
            case 4: throw std::runtime_error("other");
            default: break;
        }
        ++live;
    }
    ~Failing() override { --live; }
    void PostConstructor() override {
        if (postConstructorThrows) throw SInt32(-10863);
    }
    static OSStatus ComponentEntryDispatch(ComponentParameters*, Failing*) { throw SInt16(-7); }
};
int Failing::constructorThrows = 0;
bool Failing::postConstructorThrows = false;
int Failing::live = 0;

OSStatus openFailing(ComponentInstanceRecord& record) {
    struct {
        UInt8 flags;
        UInt8 paramSize;
        SInt16 what;
        UInt32 padding;
        long params[1];
    } request{0, 0, kComponentOpenSelect, 0, {reinterpret_cast<long>(&record)}};
    return ComponentEntryPoint<Failing>::Dispatch(reinterpret_cast<ComponentParameters*>(&request), nullptr);
}

TEST(ComponentEntry, ExceptionsBecomeStatusesAndReleaseTheLock) {
    struct Case {
        int constructorThrows;
        bool postConstructorThrows;
        OSStatus expected;
    };
    const Case cases[] = {
        {1, false, -108}, {2, false, -10875}, {3, false, -3}, {4, false, -1}, {0, true, -10863},
    };
    ComponentInstanceRecord record{};
    for (const Case& c : cases) {
        Failing::constructorThrows = c.constructorThrows;
        Failing::postConstructorThrows = c.postConstructorThrows;
        EXPECT_EQ(openFailing(record), c.expected);
        EXPECT_EQ(Failing::live, 0) << "a half-built object is deleted";
    }
    // Every failure released the open lock: a good open goes through.
    Failing::constructorThrows = 0;
    Failing::postConstructorThrows = false;
    lastStored = nullptr;
    EXPECT_EQ(openFailing(record), noErr);
    EXPECT_EQ(Failing::live, 1);
    ASSERT_NE(lastStored, nullptr) << "the object is stored for the instance";
    delete reinterpret_cast<Failing*>(lastStored);
    EXPECT_EQ(Failing::live, 0);

    long request[3] = {0, 0, 0};
    reinterpret_cast<ComponentParameters*>(request)->what = kAudioUnitResetSelect;
    EXPECT_EQ(ComponentEntryPoint<Failing>::Dispatch(reinterpret_cast<ComponentParameters*>(request), nullptr), -7);
    EXPECT_EQ(ComponentEntryPoint<Failing>::Dispatch(nullptr, nullptr), paramErr);
}

}  // namespace

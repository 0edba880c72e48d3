// Rendering through the unit as a host does, checked bit for bit against the
// engine: buffer layouts, the input supplier, bypass, silence, scheduled
// parameters, connections, floating-point modes and render errors.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <xmmintrin.h>

#include <gtest/gtest.h>

#include "DenormalModes.h"
#include "tests/au/host_support.h"
#include "tests/support/bits.h"
#include "tests/support/status_codes.h"

namespace {

using namespace mavrel::test::au_host;

// The refusals come in three stages: before initialize, after it but without an input, then with a
// working supplier and bad arguments. Each stage needs the setup of the one before, so the steps
// cannot be reordered.
TEST_F(AuHost, RenderErrorsLeaveBuffersAlone) {
    unit = openUnit();
    const Layout layout{2, false, false, false};
    Output out;
    bool untouched = false;
    EXPECT_EQ(renderSlice(*unit, layout, 16, out, nullptr, &untouched), kUninitialized);
    EXPECT_TRUE(untouched);
    ASSERT_EQ(unit->initialize(), noErr);
    EXPECT_EQ(renderSlice(*unit, layout, 16, out, nullptr, &untouched), kNoConnection);
    EXPECT_TRUE(untouched);
    feed = Feed::random(2, 4096, 1);
    ASSERT_EQ(unit->setRenderCallback(&Feed::render, &feed), noErr);

    // One pair of buffers serves all the refused calls below. Filled with the sentinel once and
    // compared bitwise at the end, it would show a write made by any of those calls.
    std::vector<float> a(64, kSentinel), b(64, kSentinel);
    AudioTimeStamp stamp{};
    AudioUnitRenderActionFlags flags = 0;
    BufferList good(2);
    // The last argument counts bytes: 16 frames of one 4-byte float make 64, so the stated size
    // fits a 16-frame slice exactly even though the vectors are longer.
    good.set(0, 1, a.data(), 64);
    good.set(1, 1, b.data(), 64);
    // Two channels in one buffer of 16 * 2 * 4 = 128 bytes: large enough for the slice, so it is
    // the interleaved shape that gets refused.
    BufferList oneBuffer(1);
    oneBuffer.set(0, 2, a.data(), 128);
    BufferList wrongChannels(2);
    wrongChannels.set(0, 2, a.data(), 64);
    wrongChannels.set(1, 1, b.data(), 64);
    // Channel 1 offers 60 bytes, which is 15 floats, one frame short of the 16 asked for.
    BufferList tooSmall(2);
    tooSmall.set(0, 1, a.data(), 64);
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
    // The supplier was registered before these calls, so a count of zero shows that bad arguments
    // are turned down before input is requested.
    EXPECT_EQ(feed.pulls, 0);
    EXPECT_EQ(unit->reset(7, 0), kInvalidScope);
}

// Each misbehaving supplier must lead to its own render status without harm to the host's buffers.
// Every case goes through start again, so a failed render leaves nothing behind for the next one.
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
    // In place and not in place are both tried, since they decide which memory the supplier is
    // handed and where the samples are processed.
    for (const bool inPlace : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (inPlace ? ", in place" : ", not in place"));
            Feed input = Feed::random(2, 64, 9);
            input.supply = c.supply;
            ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, inPlace, false}, std::move(input), 22));
            Output out;
            ASSERT_EQ(render(32, out), c.expected);
            // A failed render has no output to compare. Only the supplier that hands back its own
            // memory gets past this point.
            if (c.expected != noErr) continue;
            expectMatches(0, 32, out, 0, "from the supplier's memory");
            // Processing in the supplier's buffers would overwrite them with output, so they must
            // still equal the samples the feed was built from.
            for (std::size_t b = 0; b < 2; ++b)
                for (std::size_t j = 0; j < 32; ++j)
                    ASSERT_EQ(bitsOf(feed.own[b][j]), bitsOf(feed.channels[b][j])) << "only read";
        }
    }
}

// Adds a Layout parameter to the common fixture, so that one test body runs for each shape in the
// instantiation below.
class AuRender : public AuHost, public ::testing::WithParamInterface<Layout> {};

// Slices of different sizes must join into one continuous stream. Empty and refused slices sit
// between the good ones, and the comparison after them would fail if they had moved the unit's
// state, its noise words or the input position.
TEST_P(AuRender, MatchesTheEngineBitForBit) {
    const Layout shape = GetParam();
    // The feed's seed depends on the shape: two channels give 14 when not interleaved and 15 when
    // interleaved.
    ASSERT_NO_FATAL_FAILURE(start(shape, Feed::random(shape.channels, 4096, shape.channels * 7 + shape.interleaved),
                                  1000 + shape.channels, 48000.0, 0.73f));
    struct Step {
        UInt32 frames;
        OSStatus expected;
    };
    // Index of the first feed frame not yet rendered. It grows only after a successful, non-empty
    // slice: after 1, 17 and 1156 frames it is 1174, so the last slice is compared with frames
    // 1174 to 1178.
    std::size_t consumed = 0;
    // 1156 frames pass and 1157 are refused, which pins the slice limit from both sides. The 5
    // frames at the end show that the refusal did no lasting damage.
    for (const Step step : {Step{1, noErr}, Step{0, noErr}, Step{17, noErr}, Step{1156, noErr},
                            Step{1157, kTooManyFrames}, Step{5, noErr}}) {
        Output out;
        // Taken before the render, because an empty or refused slice has to leave the count where
        // it was.
        const int pulls = feed.pulls;
        bool untouched = false;
        ASSERT_EQ(render(step.frames, out, nullptr, &untouched), step.expected) << step.frames << " frames";
        if (step.expected != noErr || step.frames == 0) {
            EXPECT_EQ(feed.pulls, pulls) << "no input pulled";
            // With null data pointers the host supplies no sample memory, so there is nothing that
            // could have stayed untouched.
            if (!shape.nullData) {
                EXPECT_TRUE(untouched);
            }
            continue;
        }
        // The reference advances as it compares, so it has to be called once for each rendered
        // slice and in the same order as the renders.
        expectMatches(consumed, step.frames, out, 0, "slice");
        consumed += step.frames;
    }
}

// Ten of the 32 possible combinations. For each channel count (1, 2, 3 and 6) each of the three
// flags still appears both set and clear.
INSTANTIATE_TEST_SUITE_P(Layouts, AuRender,
                         ::testing::Values(Layout{2, false, true, false}, Layout{2, false, false, false},
                                           Layout{2, true, true, false}, Layout{2, true, false, true},
                                           Layout{1, false, true, true}, Layout{1, true, false, false},
                                           Layout{3, true, true, false}, Layout{3, false, false, true},
                                           Layout{6, true, false, false}, Layout{6, false, true, true}));

// Bypass passes input through unchanged but goes on consuming it. Leaving bypass resets the unit,
// which means a zero state and freshly drawn noise words.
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
        // A render appends to `out`. Without the clear, the bypassed frames would start at index
        // 64 and the comparison from index 0 would read the previous slice.
        out.clear();
        ASSERT_EQ(render(64, out), noErr);
        // The first slice took feed frames 0 to 63, so bypassed frame j has to be feed frame 64 +
        // j, bit for bit and without dither.
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t j = 0; j < 64; ++j)
                ASSERT_EQ(bitsOf(out[c][j]), bitsOf(feed.channels[c][64 + j])) << "bypassed";

        // The reset draws its noise words from rand(), so the seed has to be set before the
        // property call that triggers it. The reference is then given the same seed. A second
        // reset would draw further words and the output would part from the reference.
        std::srand(6);
        ASSERT_EQ(unit->setProperty(kAudioUnitProperty_BypassEffect, 0, 0, off), noErr);
        reference.seed(6, 2);
        // Off again while off: no second reset.
        ASSERT_EQ(unit->setProperty(kAudioUnitProperty_BypassEffect, 0, 0, off), noErr);
        out.clear();
        ASSERT_EQ(render(64, out), noErr);
        // Starts at 128 because the bypassed slice used up feed frames 64 to 127, although the
        // reference engine did not process them.
        expectMatches(128, 64, out, 0, "after bypass");
    }
}

// A silent slice must be announced to the host while the engine still runs over it, and the next
// slice with sound must withdraw the announcement.
TEST_F(AuHost, SilenceFlag) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "not in place");
        Feed input;
        input.channels.assign(2, std::vector<float>(256, 0.0f));
        // Frames 0 to 127 are zeros and the rest 0.25, so the first 128-frame slice is truly
        // silent and the second is not.
        for (std::size_t j = 128; j < 256; ++j) input.channels[0][j] = input.channels[1][j] = 0.25f;
        input.flagSilent = true;
        ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, inPlace, false}, std::move(input), 12));

        Output out;
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(render(128, out, &flags), noErr);
        EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, kAudioUnitRenderAction_OutputIsSilence);
        if (inPlace) {
            // The kernels' processed replacements stay where they were written.
            expectMatches(0, 128, out, 0, "silent, in place");
        } else {
            // Comparing bits with 0 demands positive zero; a negative zero would compare equal as
            // a float but fails here.
            for (const auto& channel : out)
                for (float v : channel) ASSERT_EQ(bitsOf(v), 0u) << "silent output is zeroed";
            // The zeroed output cannot be compared with the reference, so the reference is stepped
            // by hand. Otherwise its state and noise words would lag 128 frames behind the unit's
            // in the check after silence.
            for (std::size_t c = 0; c < 2; ++c)  // the kernels ran all the same
                for (std::size_t j = 0; j < 128; ++j) reference.step(c, 0.0f, k);
        }

        // Sound again: the flag the host left set is cleared.
        feed.flagSilent = false;
        out.clear();
        // Set on entry so that the render has to clear it; starting from 0 would also pass if the
        // unit never touched the flag.
        flags = kAudioUnitRenderAction_OutputIsSilence;
        ASSERT_EQ(render(128, out, &flags), noErr);
        EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
        expectMatches(128, 128, out, 0, "after silence");
    }
}

// Events cut a slice into segments, each rendered with one fixed coefficient. The refused lists
// are tried first, so an event leaking out of one of them would show up in the segments compared
// afterwards.
TEST_F(AuHost, ScheduledParameterEventsSplitTheSlice) {
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, true, false, false}, Feed::random(2, 2048, 6), 13, 44100.0, 0.73f));
    auto immediate = [](UInt32 offset, float value) {
        AudioUnitParameterEvent e{};
        e.scope = kAudioUnitScope_Global;
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate.bufferOffset = offset;
        e.eventValues.immediate.value = value;
        return e;
    };
    // Offset 350 plus a duration of 150 ends at 500. The segments below expect nothing to change
    // at 350 and the end value 0.1 to take hold at 500, so the ramp acts as a single jump and its
    // start value 0.6 is not heard.
    AudioUnitParameterEvent ramp{};
    ramp.eventType = kParameterEvent_Ramped;
    ramp.eventValues.ramp = {350, 150, 0.6f, 0.1f};  // ends at 500
    // Out of order on purpose; the one at 700 lies past the slice.
    const AudioUnitParameterEvent events[] = {immediate(300, 0.9f), immediate(700, 0.33f), ramp, immediate(100, 0.2f)};

    // Refused events schedule nothing.
    AudioUnitParameterEvent wrongScope = immediate(10, 0.0f), wrongElement = wrongScope, wrongId = wrongScope,
                            wrongType = wrongScope;
    // Each copy differs from a valid event in a single field, so the status returned can be put
    // down to that field.
    wrongScope.scope = kAudioUnitScope_Input;
    wrongElement.element = 1;
    wrongId.parameter = 1;
    wrongType.eventType = 3;
    // The first event is valid and the second is not. The list is refused as a whole: had the
    // first been kept, Freq would drop to 0 at frame 10 and the segment from 0 to 100 would not
    // match.
    const AudioUnitParameterEvent mixed[] = {immediate(10, 0.0f), wrongId};
    EXPECT_EQ(unit->scheduleParameters(&wrongScope, 1), kInvalidParameter);
    EXPECT_EQ(unit->scheduleParameters(&wrongElement, 1), kInvalidElement);
    EXPECT_EQ(unit->scheduleParameters(mixed, 2), kInvalidParameter);
    EXPECT_EQ(unit->scheduleParameters(&wrongType, 1), paramErr);
    EXPECT_EQ(unit->scheduleParameters(nullptr, 1), paramErr);
    // All 65 events are valid by themselves, so it is the length of the list that is refused.
    std::vector<AudioUnitParameterEvent> tooMany(65, immediate(0, 0.0f));
    EXPECT_EQ(unit->scheduleParameters(tooMany.data(), 65), paramErr);

    ASSERT_EQ(unit->scheduleParameters(events, 4), noErr);
    Output out;
    ASSERT_EQ(render(600, out), noErr);
    struct Segment {
        UInt32 from, to;
        float freq;
    };
    // Sorted by offset, the events give 0.2 from frame 100, 0.9 from 300 and 0.1 from 500, with
    // the starting 0.73 before them. The reference carries its state across the segments, so they
    // must be compared in this order.
    for (const Segment s :
         {Segment{0, 100, 0.73f}, Segment{100, 300, 0.2f}, Segment{300, 500, 0.9f}, Segment{500, 600, 0.1f}}) {
        ::expectMatches(reference, feed, s.from, s.to - s.from, out, s.from, mavrel::blockCoefficient(s.freq, 44100.0),
                        "segment");
    }
    // The event at 700 does not split the 600-frame slice, yet its value is the parameter once the
    // slice is done.
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.33f));
    // Events last for one slice only.
    out.clear();
    // Had the events been kept, they would lie at offsets of 100 and beyond, and the parameter
    // would change again after this 50-frame slice.
    ASSERT_EQ(render(50, out), noErr);
    ::expectMatches(reference, feed, 600, 50, out, 0, mavrel::blockCoefficient(0.33f, 44100.0), "next slice");
}

// ---- a connected source unit ----

TEST_F(AuHost, PullsInputFromAConnectedUnit) {
    // Only opened here, not initialized: the order in which the two units are initialized decides
    // which noise words each of them draws.
    ASSERT_NO_FATAL_FAILURE(open(Layout{2, false, false, false}, Feed::random(2, 512, 7)));
    auto effect = openUnit();
    ASSERT_NO_FATAL_FAILURE(configure(*effect, layout, rate));
    const AudioUnitConnection connection{unit->unit(), 0, 0};
    ASSERT_EQ(effect->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, connection), noErr);
    // A unit may not be its own source. This refusal and the next must leave the earlier
    // connection in place, since the render below depends on it.
    const AudioUnitConnection self{effect->unit(), 0, 0};
    EXPECT_EQ(effect->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, self), kInvalidValue);
    const AudioUnitConnection wrongInput{unit->unit(), 0, 1};
    EXPECT_EQ(effect->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, wrongInput),
              kInvalidElement);
    // Seeds rand() and initializes the source, which takes the first two words. The effect must
    // come second so that it gets words three and four, as `second` expects.
    ASSERT_NO_FATAL_FAILURE(initialize(14));
    ASSERT_EQ(effect->initialize(), noErr);
    Reference second;  // the two words after the source's
    second.seed(14, 2);
    second.drawNext(2);

    Output out;
    ASSERT_EQ(renderSlice(*effect, layout, 256, out), noErr);
    // The expected input of the effect: the source's reference is stepped over the feed, and its
    // results become the feed for the second reference.
    Feed chained;
    chained.channels.assign(2, {});
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t j = 0; j < 256; ++j) chained.channels[c].push_back(reference.step(c, feed.channels[c][j], k));
    ::expectMatches(second, chained, 0, 256, out, 0, k, "through two units");
}

TEST_F(AuHost, RenderRunsWithFlushToZeroAndDenormalsAreZero) {
    // One frame from the zero state of a mono unit; `word` gets the word its dither used.
    auto renderOne = [this](float value, Float64 sampleRate, float input, unsigned seed, std::uint32_t* word) {
        Feed one;
        one.channels = {{input}};
        start(Layout{1, false, false, false}, std::move(one), seed, sampleRate, value);
        // ASSERT macros return void and cannot be used in a lambda that returns a float, so the
        // failure of start is checked by hand.
        if (HasFatalFailure()) return 0.0f;
        *word = mavrel::advanceNoise(reference.words[0]);
        Output out;
        EXPECT_EQ(render(1, out), noErr);
        return out.empty() ? 0.0f : out[0][0];
    };
    // Read before the first render, to be compared with the control register after two of them.
    const unsigned before = _mm_getcsr();
    std::uint32_t word;
    // A denormal Freq reads as zero (k = 0) and renders as Freq 0 does, even
    // at the lowest rate a unit accepts, where read as the tiny value it is k
    // is not 0 (though far too small to change an output sample).
    const float denormalFreq = 1e-40f;
    // Computed with the test's own floating-point modes, where the denormal keeps its value. It
    // shows that the case can tell a Freq read as zero from one read as it is.
    ASSERT_NE(mavrel::blockCoefficient(denormalFreq, 1.0), 0.0);
    const float passed = renderOne(denormalFreq, 1.0, 0.375f, 15, &word);
    std::uint32_t zeroWord;
    EXPECT_EQ(bitsOf(passed), bitsOf(renderOne(0.0f, 1.0, 0.375f, 15, &zeroWord)));
    constexpr unsigned kStatusFlags = 0x3F;  // sticky exception flags, not modes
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
    // Solves x2 = 0.92 * (x1 * k * (1 - k) + x2 * k) for x1 with k = 1/16: the lowpass holds x1 *
    // k after the first sample, and the second one decays that and adds its own share. The result
    // is x1 of about 17.5 times x2.
    const float x1 = static_cast<float>(static_cast<double>(x2) / (0.92 * (15.0 / 16.0) / 16.0 / (1.0 - 0.92 / 16.0)));
    // Starts from a fresh zero state on each call, so the result depends on the rate alone and the
    // search can try rates in any order.
    auto secondY = [&](double r) {
        mavrel::ChannelState state;
        const double k = mavrel::blockCoefficient(0.5f, r);
        mavrel::processSample(state, static_cast<double>(x1), k);
        return mavrel::processSample(state, static_cast<double>(x2), k);
    };
    double low = 30000.0, high = 60000.0;  // y changes sign between them
    ASSERT_LT(secondY(low) * secondY(high), 0.0);
    // Bisection keeps a sign change of y between `low` and `high` and ends when they are
    // neighbouring doubles. The 200 is only a cap on the steps.
    for (int i = 0; i < 200 && std::nextafter(low, high) < high; ++i) {
        const double mid = low + (high - low) / 2;
        ((secondY(mid) < 0.0) == (secondY(low) < 0.0) ? low : high) = mid;
    }
    // A neighbour of the sign change may still give exactly 0 or a y that is too large, so the
    // search walks outwards one double at a time in both directions. A `found` of 0.0 means that
    // no rate has been accepted yet.
    double found = 0.0, y = 0.0, up = low, down = low;
    for (int i = 0; i < 20000 && found == 0.0; ++i) {
        for (const double r : {up, down}) {
            const double candidate = secondY(r);
            // 2^-126 is the smallest normal float. An exact zero is rejected because it would give
            // the same result whether or not denormals are flushed.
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
        start(Layout{1, false, false, false}, std::move(two), 16, found, 0.5f);
        ASSERT_FALSE(HasFatalFailure());
        // The noise word advances once per sample, so the second output sample uses the word after
        // two advances. It must be read before the comparison reference is used for anything else.
        word = mavrel::advanceNoise(mavrel::advanceNoise(reference.words[0]));
        Output rendered;
        ASSERT_EQ(render(2, rendered), noErr);
        ASSERT_EQ(rendered[0].size(), 2u);
        out = rendered[0][1];
    }
    float flushed;
    {
        // The modes hold only inside this block. The volatile read keeps the compiler from
        // computing the dither in advance or moving it out of the block, where the rounding to
        // float would not be flushed.
        DenormalModes modes;
        volatile double vy = y;
        flushed = mavrel::ditherToFloatExtended(vy, word);
    }
    // The same y and noise word without flushing. The two results have to differ, or matching the
    // flushed one would prove nothing.
    const float unflushed = mavrel::ditherToFloatExtended(y, word);
    EXPECT_EQ(bitsOf(out), bitsOf(flushed));
    EXPECT_NE(bitsOf(out), bitsOf(unflushed));
    EXPECT_GT(std::fabs(out), 1e-20f) << "the noise of a zero exponent, not a denormal";
}

// ---- where the extended dither parts from the double one ----

TEST_F(AuHost, ExtendedDitherDiffersFromTheDoubleOneEndToEnd) {
    // y = 1 + 2^-24 - 2^-52 from the first shaped sample of the zero state:
    // input 1 + 2^-23 at a Freq and rate found here (the state stays zero at
    // Freq 0 until then).
    const float x = 1.0f + std::ldexp(1.0f, -23);
    // 1 + 2^-24 lies halfway between 1.0f and the next float, 1 + 2^-23. The target is one double
    // step below that tie, where the precision of the dither sum decides which way the result
    // rounds.
    const double target = 1.0 + std::ldexp(1.0, -24) - std::ldexp(1.0, -52);
    const float tieFreq = 0.00075f;
    auto yAt = [&](double r) {
        mavrel::ChannelState state;
        return mavrel::processSample(state, static_cast<double>(x), mavrel::blockCoefficient(tieFreq, r));
    };
    // y grows with the rate (k shrinks): bisect, then walk the last doubles.
    double low = 50000.0, high = 200000.0;
    ASSERT_LT(yAt(low), target);
    ASSERT_GT(yAt(high), target);
    // Keeps yAt(low) below the target and yAt(high) at or above it until the two are neighbouring
    // doubles.
    for (int i = 0; i < 200 && std::nextafter(low, high) < high; ++i) {
        const double mid = low + (high - low) / 2;
        (yAt(mid) < target ? low : high) = mid;
    }
    double tieRate = low;
    // The bisection ends beside the crossing, not necessarily on a rate that gives the exact
    // target. If the walk runs out of steps, the assertion after it fails.
    for (int i = 0; i < 4000 && yAt(tieRate) != target; ++i) tieRate = std::nextafter(tieRate, 1e9);
    ASSERT_EQ(bitsOf(yAt(tieRate)), bitsOf(target)) << "no rate gives the target";

    // The first frame whose advanced word lies where the two dithers differ.
    std::srand(17);
    // Drawn after srand(17), like the word the unit draws in initialize(17), so the frame found
    // here is the frame at which the unit reaches the same word.
    std::uint32_t word = mavrel::seedNoise();
    std::size_t frame = 0;
    for (;; ++frame) {
        const std::uint32_t next = mavrel::advanceNoise(word);
        // Leaves the loop before `word` is updated. It therefore still holds the word from before
        // `frame`, which is why the last check advances it once more.
        if (mavrel::ditherToFloatExtended(target, next) != mavrel::ditherToFloat(target, next)) break;
        word = next;
        ASSERT_LT(frame, 20000000u);
    }

    Feed input;
    // The first `frame` samples only move the noise word along to the wanted position; x is the
    // one after them.
    input.channels = {std::vector<float>(frame + 1, 0.5f)};
    input.channels[0][frame] = x;
    ASSERT_NO_FATAL_FAILURE(open(Layout{1, false, true, false}, std::move(input), tieRate, 0.0f));
    ASSERT_EQ(unit->setMaximumFramesPerSlice(65536), noErr);
    ASSERT_NO_FATAL_FAILURE(initialize(17));
    Output out;
    // Renders all frames before x in slices of at most 65536. Each slice is appended to `out`, so
    // the check below can index the frames from 0.
    for (std::size_t done = 0; done < frame;) {
        const UInt32 n = UInt32(std::min<std::size_t>(65536, frame - done));
        ASSERT_EQ(render(n, out), noErr);
        done += n;
    }
    for (std::size_t j = 0; j < frame; ++j) ASSERT_EQ(bitsOf(out[0][j]), bitsOf(0.5f)) << j;
    // Changed only now: at Freq 0 the coefficient is 0 and the state stays zero, which is what yAt
    // assumes for the sample x.
    ASSERT_EQ(unit->setParameter(0, 0, 0, tieFreq), noErr);
    out.clear();
    ASSERT_EQ(render(1, out), noErr);
    EXPECT_EQ(bitsOf(out[0][0]), bitsOf(1.0f)) << "extended sum rounds onto the tie, then to even";
    EXPECT_EQ(bitsOf(mavrel::ditherToFloat(target, mavrel::advanceNoise(word))), bitsOf(1.0f + std::ldexp(1.0f, -23)))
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
        float freq;     // in force for the first slice
        bool viaState;  // set through a ClassInfo restore rather than SetParameter
        float sample;   // written to both channels at frame `at` of the first slice
        std::size_t at;
    };
    const Case cases[] = {
        {"NaN Freq", nan, false, 0.0f, 0},
        {"NaN Freq restored from a state", nan, true, 0.0f, 0},
        {"NaN sample", 0.5f, false, nan, 40},
        {"infinite sample", 0.5f, false, -inf, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed input = Feed::random(2, 300, 21);
        // Zero marks the cases where Freq is the bad value. NaN compares unequal to everything, so
        // a NaN sample counts as bad here too.
        const bool badSample = c.sample != 0.0f;
        if (badSample) input.channels[0][c.at] = input.channels[1][c.at] = c.sample;
        ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, true, false}, std::move(input), 22));
        if (c.viaState) {
            std::vector<UInt8> block = {'M', 'v', 'A', 'U', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            // Replaces the last four of the 20 bytes with the bits of the float, which carries a
            // NaN over unchanged.
            std::memcpy(block.data() + 16, &c.freq, 4);
            CFPropertyListRef state = mavrel::test::auStateHolding(block);
            ASSERT_EQ(unit->setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
            mavrel::test::auRelease(state);
        } else {
            ASSERT_EQ(unit->setParameter(0, kAudioUnitScope_Global, 0, c.freq), noErr);
        }
        Output out;
        ASSERT_EQ(render(100, out), noErr);
        // For the sample cases this is the ordinary coefficient of Freq 0.5; for the Freq cases it
        // is the one made from NaN.
        const double spoiled = mavrel::blockCoefficient(c.freq, rate);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t j = 0; j < 100; ++j) {
                // Stepped on every frame, including those whose value is not compared, because the
                // noise words must have advanced by 100 when the next slice is checked.
                const float expected = reference.step(ch, feed.channels[ch][j], spoiled);
                // With the bad sample at frame 40, frames 0 to 39 must match exactly and 40 to 99
                // must not be finite. A bad Freq spoils the slice from frame 0.
                if (badSample && j < c.at) {
                    ASSERT_EQ(bitsOf(out[ch][j]), bitsOf(expected)) << "before the sample, frame " << j;
                } else {
                    ASSERT_FALSE(std::isfinite(out[ch][j])) << "up to the end of the slice, frame " << j;
                }
            }
        }
        reference.states.assign(2, mavrel::ChannelState{});  // the words carry on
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
    for (const Case c :
         {Case{"infinite Freq", 44100.0, std::numeric_limits<float>::infinity()}, Case{"Freq 40", 44100.0, 40.0f},
          Case{"1 Hz", 1.0, 0.5f}, Case{"4000 Hz, Freq 1", 4000.0, 1.0f}}) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start(Layout{1, false, true, false}, Feed::random(1, 4096, 30), 31, c.rate, c.freq));
        // Checks the bound itself, exactly 1, before the output is compared with a reference that
        // uses the same coefficient.
        ASSERT_EQ(bitsOf(k), bitsOf(1.0));
        Output out;
        // Eight slices of 512 use up the whole 4096-frame feed and give an unstable filter time to
        // grow.
        for (int slice = 0; slice < 8; ++slice) ASSERT_EQ(render(512, out), noErr);
        expectMatches(0, 4096, out, 0, "bounded");
        for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
    }
}

// ---- render cycles ----

constexpr OSStatus kCannotDoInCurrentContext = -10863;

// `last` starts at 1 so that a property read that writes nothing cannot pass for noErr or for the
// code the caller expects.
OSStatus lastRenderError(const AuInstance& unit) {
    OSStatus last = 1;
    EXPECT_EQ(unit.getProperty(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, last), noErr);
    return last;
}

// Two units feed each other. The render that comes back round to the unit already rendering must
// be refused, and that status must travel back through both of them.
TEST_F(AuHost, AConnectionCycleAnswersAnErrorInsteadOfRecursing) {
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, false, false}, Feed::random(2, 512, 23), 24));
    auto other = openUnit();
    ASSERT_NO_FATAL_FAILURE(configure(*other, layout, rate));
    ASSERT_EQ(other->initialize(), noErr);
    const AudioUnitConnection toOther{other->unit(), 0, 0}, toUnit{unit->unit(), 0, 0};
    // Both connections are made after the units are initialized, and each replaces the input its
    // unit had. From here on neither has a supplier outside the cycle.
    ASSERT_EQ(unit->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, toOther), noErr);
    ASSERT_EQ(other->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, toUnit), noErr);
    // The second attempt shows that the first left neither unit marked as still rendering.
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
    ASSERT_EQ(render(64, out), noErr);
    for (const auto& channel : out)
        for (float v : channel) ASSERT_TRUE(std::isfinite(v));
}

// A supplier that renders the unit it is feeding.
struct Reentrant {
    const AuInstance* unit = nullptr;
    // Starts at a value that is no expected status, so the test can tell that the callback really
    // ran.
    OSStatus inner = 1;
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32,
                           UInt32 frames, AudioBufferList* data) {
        auto& self = *static_cast<Reentrant*>(refCon);
        AudioUnitRenderActionFlags flags = 0;
        self.inner = self.unit->render(&flags, stamp, 0, frames, data);
        // Returning the inner status makes the outer render fail with it, so the test sees the
        // same code in both places.
        return self.inner;
    }
};

TEST_F(AuHost, ASupplierThatRendersItsOwnUnitGetsAnError) {
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, true, false}, Feed::random(2, 512, 25), 26));
    Reentrant supplier;
    supplier.unit = unit.get();
    ASSERT_EQ(unit->setRenderCallback(&Reentrant::render, &supplier), noErr);
    Output out;
    EXPECT_EQ(render(32, out), kCannotDoInCurrentContext);
    EXPECT_EQ(supplier.inner, kCannotDoInCurrentContext);
    // Restores the fixture's feed. The comparison then starts at frame 0 with the words of seed
    // 26, which shows that the refused render advanced neither the state nor the noise.
    ASSERT_EQ(unit->setRenderCallback(&Feed::render, &feed), noErr);
    ASSERT_EQ(render(32, out), noErr);
    expectMatches(0, 32, out, 0, "rendering again");
}

// ---- reset between renders ----

TEST_F(AuHost, AResetDropsTheEventsScheduledBeforeItOnly) {
    ASSERT_NO_FATAL_FAILURE(start(Layout{2, false, true, false}, Feed::random(2, 512, 27), 28, 44100.0, 0.4f));
    AudioUnitParameterEvent before{}, after{};
    before.eventType = after.eventType = kParameterEvent_Immediate;
    before.eventValues.immediate = {10, 0.9f};
    after.eventValues.immediate = {20, 0.1f};
    ASSERT_EQ(unit->scheduleParameters(&before, 1), noErr);
    // Seeds rand() for the words the reset is about to draw; the reference takes the same ones
    // after it.
    std::srand(29);
    ASSERT_EQ(unit->reset(), noErr);
    reference.seed(29, 2);
    ASSERT_EQ(unit->scheduleParameters(&after, 1), noErr);
    Output out;
    // Had the event from before the reset survived, Freq would be 0.9 from frame 10 and the first
    // segment, 0 to 20 at 0.4, would not match.
    ASSERT_EQ(render(64, out), noErr);
    ::expectMatches(reference, feed, 0, 20, out, 0, mavrel::blockCoefficient(0.4f, rate), "before the kept event");
    ::expectMatches(reference, feed, 20, 44, out, 20, mavrel::blockCoefficient(0.1f, rate), "after it");
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.1f));
}

}  // namespace

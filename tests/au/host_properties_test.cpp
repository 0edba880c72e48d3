// The unit's properties and parameters as a host asks for them: what each
// answers, the checks of every host argument, and the listeners that hear a change.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/au/host_support.h"
#include "tests/support/bits.h"
#include "tests/support/sample_rate_cases.h"
#include "tests/support/status_codes.h"

namespace {

using namespace mavrel::test::au_host;

// Everything here is asked of an instance that has been opened but not initialised, so the answers
// are the unit's opening state. Later tests rely on the same values, such as 0.5 for the parameter
// and 1156 for the slice limit, to show that a refused request changed nothing.
TEST_F(AuHost, OpenedInstanceAnswersBeforeInitialize) {
    unit = openUnit();
    EXPECT_NE(unit->storage(), nullptr);
    // Floats are compared by their bits throughout, which is stricter than ==: it tells -0.0 from
    // 0.0 and can match one NaN with another.
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.5f));
    EXPECT_EQ(unit->version(), 65536);
    EXPECT_EQ(unit->canDo(kAudioUnitRenderSelect), 1);
    EXPECT_EQ(unit->canDo(kAudioUnitScheduleParametersSelect), 1);
    // A selector the entry does not serve is denied by can-do and also refused when called, so the
    // two answers have to agree.
    EXPECT_EQ(unit->canDo(8), 0);
    EXPECT_EQ(unit->call(8, {}), static_cast<OSStatus>(badComponentSelector));

    for (AudioUnitPropertyID id : {kAudioUnitProperty_Latency, kAudioUnitProperty_TailTime}) {
        // Starts at a value the unit should not report, so a call that returned noErr without
        // writing would fail the next check.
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
    // A byte comparison is sound because the record's 40 bytes are all fields, with no padding
    // that could differ.
    EXPECT_EQ(std::memcmp(&format, &expected, sizeof format), 0);
    for (AudioUnitScope scope : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        UInt32 count = 0;
        EXPECT_EQ(unit->getProperty(kAudioUnitProperty_ElementCount, scope, 0, count), noErr);
        EXPECT_EQ(count, 1u) << "one element in scope " << scope;
    }

    UInt32 size = 0;
    // Starts true so that the false expected below must have been written by the call.
    Boolean writable = true;
    EXPECT_EQ(unit->getPropertyInfo(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, &writable),
              noErr);
    // One parameter ID of four bytes.
    EXPECT_EQ(size, 4u);
    EXPECT_FALSE(writable);
    // The buffer has room for two IDs but the unit has one. The size must come back reduced from 8
    // to 4, and the second 99 must survive, which shows that nothing was written past the reported
    // size.
    AudioUnitParameterID list[2] = {99, 99};
    size = sizeof list;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, list, &size), noErr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(list[0], 0u);
    EXPECT_EQ(list[1], 99u);
    // Both output pointers may be null: a host can ask merely whether the property exists.
    EXPECT_EQ(unit->getPropertyInfo(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, nullptr, nullptr),
              noErr);

    // No view, presets or value strings; anything unknown is refused.
    CFArrayRef strings = nullptr;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, 0, strings),
              kInvalidProperty);
    EXPECT_EQ(unit->getPropertyInfo(16, kAudioUnitScope_Global, 0, &size, &writable), kInvalidProperty);
    EXPECT_EQ(unit->getPropertyInfo(5000, kAudioUnitScope_Global, 0, &size, &writable), kInvalidProperty);
    const UInt32 one = 1;
    // Setting an unknown property answers that it is invalid, not that it is read-only;
    // kNotWritable is kept for properties the unit does have, such as latency.
    EXPECT_EQ(unit->setProperty(5000, kAudioUnitScope_Global, 0, one), kInvalidProperty);
}

// For this property the element argument carries the parameter ID, so a wrong ID is reported as
// kInvalidParameter and not as a bad element.
TEST_F(AuHost, ParameterInfo) {
    unit = openUnit();
    struct Case {
        AudioUnitScope scope;
        AudioUnitParameterID id;
        OSStatus expected;
    };
    for (const Case c : {Case{0, 0, noErr}, Case{1, 0, kInvalidParameter}, Case{0, 1, kInvalidParameter},
                         Case{2, 0, kInvalidParameter}}) {
        AudioUnitParameterInfo info;
        // The fill makes every byte the unit leaves alone recognisable, padding included, for the
        // comparisons below.
        std::memset(&info, 0xAB, sizeof info);
        UInt32 size = sizeof info;
        EXPECT_EQ(unit->getProperty(kAudioUnitProperty_ParameterInfo, c.scope, c.id, &info, &size), c.expected);
        if (c.expected == noErr) {
            EXPECT_STREQ(info.name, "Freq");
            // This is the 0xC0000000 that a refused request also gets, plus the bit 0x08000000,
            // which appears only when the rest of the record is filled in.
            EXPECT_EQ(info.flags, 0xC8000000u);
            EXPECT_EQ(info.unit, 0u);
            EXPECT_EQ(bitsOf(info.minValue), bitsOf(0.0f));
            EXPECT_EQ(bitsOf(info.maxValue), bitsOf(1.0f));
            EXPECT_EQ(bitsOf(info.defaultValue), bitsOf(0.5f));
            ASSERT_NE(info.cfNameString, nullptr);
            EXPECT_EQ(mavrel::test::auStringText(info.cfNameString), "Freq");
            // Unit name and clump ID are left as they were.
            unsigned char pattern[8];
            // Eight bytes are enough for either field, since each comparison takes its length from
            // the field itself.
            std::memset(pattern, 0xAB, sizeof pattern);
            EXPECT_EQ(std::memcmp(&info.unitName, pattern, sizeof info.unitName), 0);
            EXPECT_EQ(std::memcmp(&info.clumpID, pattern, sizeof info.clumpID), 0);
        } else {
            // Only the flags are written.
            AudioUnitParameterInfo untouched;
            std::memset(&untouched, 0xAB, sizeof untouched);
            untouched.flags = 0xC0000000u;
            // The whole record can be compared, padding included, because both copies began with
            // the same fill. Any field written before the refusal, other than the flags, would
            // show here.
            EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << c.scope << "/" << c.id;
        }
    }
}

// One instance takes every bad request in turn, and its state is read back only afterwards, so a
// single leaked write from any case fails the test. Reads and parameter calls then get the same
// treatment, with the destination checked as well.
TEST_F(AuHost, HostArgumentsAreCheckedAndChangeNothing) {
    unit = openUnit();
    // The names four and eight give the byte sizes, not the values. 4096 is meant as an acceptable
    // slice limit, so those cases are refused for their size, scope or element; tooMany is
    // 1048577, one above 2^20.
    const UInt32 four = 4096, zero = 0, tooMany = (1u << 20) + 1;
    const UInt64 eight = 1;
    // Differs from the opening format in both rate and interleaving, so if one of the refused sets
    // were stored, the read-back below would see it.
    const AudioStreamBasicDescription good = floatFormat(48000.0, 2, true);
    // Each variant spoils one aspect of a good format, so a refusal can be traced to that aspect
    // alone.
    AudioStreamBasicDescription bigEndian = good, integer = good, noChannels = good, badFrame = good, nanRate = good;
    bigEndian.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    integer.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    noChannels.mChannelsPerFrame = 0;
    // Two interleaved 32-bit floats take 8 bytes a frame, so 4 contradicts the channel count.
    badFrame.mBytesPerFrame = 4;
    nanRate.mSampleRate = std::nan("");
    const AURenderCallbackStruct callback{&Feed::render, nullptr};
    // The data pointer is untyped and the size is given separately, so a case can state a length
    // that does not match the object behind it.
    struct Case {
        const char* what;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        const void* data;
        UInt32 size;
        OSStatus expected;
    };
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
    // The flags start at 9, which is neither on nor off, so a read that wrote nothing cannot pass
    // for the expected 0 or 1.
    UInt32 frames = 0, bypass = 9, inPlace = 9;
    unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, frames);
    unit->getProperty(kAudioUnitProperty_BypassEffect, 0, 0, bypass);
    unit->getProperty(kAudioUnitProperty_InPlaceProcessing, 0, 0, inPlace);
    EXPECT_EQ(frames, 1156u);
    // The refused bypass sets carried 4096 and the refused in-place set carried 0. Had either been
    // stored, this would read as on, or the next as off.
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
    // The size is both input and output. On a refusal it must keep the host's 2 and not be
    // replaced by the size that was needed.
    UInt32 size = 2;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &value, &size), paramErr);
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &value, nullptr), paramErr);
    // Back to the correct size, so that the null data pointer is the only thing wrong with the
    // next call.
    size = 4;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, nullptr, &size), paramErr);
    // The render callback can be set but not read: a read is answered as if the property did not
    // exist.
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_SetRenderCallback, 1, 0, &value, &size), kInvalidProperty);
    // The four-byte buffer is also too short for latency's Float64, yet the answer names the
    // scope, so the scope is checked before the size.
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_Latency, 1, 0, &value, &size), kInvalidScope);

    // Parameters.
    float out = 9.0f;
    EXPECT_EQ(unit->getParameter(0, 0, 0, nullptr), paramErr);
    // A scope the unit does not know, such as 5, is an invalid scope. Input scope 1, tried below,
    // is known but holds no parameters, so there the parameter is what is reported as invalid.
    EXPECT_EQ(unit->getParameter(0, 5, 0, &out), kInvalidScope);
    EXPECT_EQ(unit->getParameter(0, 0, 1, &out), kInvalidElement);
    EXPECT_EQ(unit->getParameter(1, 0, 0, &out), kInvalidParameter);
    EXPECT_EQ(unit->getParameter(0, 1, 0, &out), kInvalidParameter);
    // One check after all the refused reads is enough, because they share this variable and none
    // may write to it.
    EXPECT_EQ(bitsOf(out), bitsOf(9.0f));
    EXPECT_EQ(unit->setParameter(1, 0, 0, 0.9f), kInvalidParameter);
    EXPECT_EQ(unit->setParameter(0, 2, 0, 0.9f), kInvalidParameter);
    EXPECT_EQ(unit->setParameter(0, 0, 4, 0.9f), kInvalidElement);
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(0.5f));
    // Values outside 0..1 are stored as sent.
    EXPECT_EQ(unit->setParameter(0, 0, 0, -3.25f), noErr);
    EXPECT_EQ(bitsOf(parameter(*unit)), bitsOf(-3.25f));
}

// Through the sample-rate property and the stream format alike, a rate the
// core refuses changes nothing: the last good rate stays, on each scope.
TEST_F(AuHost, RatesFollowTheCoreRule) {
    unit = openUnit();
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        // Each scope keeps its own rate, so the expectation starts again from the opening 44100
        // for output, although input has already been through the whole table.
        Float64 last = 44100.0;
        for (const mavrel::test::SampleRateCase& c : mavrel::test::kSampleRateCases) {
            // Both routes try the same rate and must agree on accepting it, but they refuse with
            // different codes: an invalid value for the bare rate, an unsupported format for the
            // full description.
            EXPECT_EQ(unit->setProperty(kAudioUnitProperty_SampleRate, scope, 0, c.rate),
                      c.accepted ? noErr : kInvalidValue)
                << c.rate;
            EXPECT_EQ(unit->setStreamFormat(scope, floatFormat(c.rate, 2, false)),
                      c.accepted ? noErr : kFormatNotSupported)
                << c.rate;
            if (c.accepted) last = c.rate;
            Float64 read = 0.0;
            EXPECT_EQ(unit->getProperty(kAudioUnitProperty_SampleRate, scope, 0, read), noErr);
            // Read after both routes, so a refused rate that either of them had stored would show
            // up here in place of the last good one.
            EXPECT_EQ(bitsOf(read), bitsOf(last)) << c.rate << " on scope " << scope;
        }
    }
}

// Listeners hear each successful set of a property, once, with the address it
// was set at, and nothing of a refused one or of another property.
struct Address {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    // Lets whole vectors be compared with ==, which checks the number of calls along with every
    // address.
    bool operator==(const Address& o) const { return id == o.id && scope == o.scope && element == o.element; }
};

// Appends instead of overwriting, so a property reported twice leaves two entries and fails the
// comparison.
void record(void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    static_cast<std::vector<Address>*>(refCon)->push_back({id, scope, element});
}

TEST_F(AuHost, ListenersHearEachSuccessfulSetAtItsAddress) {
    unit = openUnit();
    CFPropertyListRef state = nullptr;
    // Setting the state needs a valid property list, and the unit's own current state serves as
    // one. The reference obtained here is released at the end of the test, after the case that
    // points to it has run.
    ASSERT_EQ(unit->getProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
    const Float64 rate = 48000.0, badRate = std::nan("");
    const UInt32 frames = 512, on = 1, off = 0;
    const AudioStreamBasicDescription format = floatFormat(48000.0, 2, false);
    // A null source unit means no connection; setting it is still a successful set, so its
    // listener must be called.
    const AudioUnitConnection none{nullptr, 0, 0};
    const AURenderCallbackStruct callback{&Feed::render, &feed};
    const Float64 seconds = 0.0;
    struct Case {
        const char* what;
        Address at;
        const void* data;
        UInt32 size;
        OSStatus expected;
    };
    const Case cases[] = {
        {"state", {kAudioUnitProperty_ClassInfo, 0, 0}, &state, sizeof state, noErr},
        {"no connection", {kAudioUnitProperty_MakeConnection, 1, 0}, &none, sizeof none, noErr},
        {"input rate", {kAudioUnitProperty_SampleRate, 1, 0}, &rate, sizeof rate, noErr},
        {"output format", {kAudioUnitProperty_StreamFormat, 2, 0}, &format, sizeof format, noErr},
        {"slice limit", {kAudioUnitProperty_MaximumFramesPerSlice, 0, 0}, &frames, sizeof frames, noErr},
        {"callback", {kAudioUnitProperty_SetRenderCallback, 1, 0}, &callback, sizeof callback, noErr},
        {"bypass", {kAudioUnitProperty_BypassEffect, 0, 0}, &on, sizeof on, noErr},
        {"in place", {kAudioUnitProperty_InPlaceProcessing, 0, 0}, &off, sizeof off, noErr},
        {"NaN rate", {kAudioUnitProperty_SampleRate, 2, 0}, &badRate, sizeof badRate, kInvalidValue},
        {"format, global scope", {kAudioUnitProperty_StreamFormat, 0, 0}, &format, sizeof format, kInvalidScope},
        {"bypass, element 1", {kAudioUnitProperty_BypassEffect, 0, 1}, &on, sizeof on, kInvalidElement},
        {"latency", {kAudioUnitProperty_Latency, 0, 0}, &seconds, sizeof seconds, kNotWritable},
        {"slice limit, short", {kAudioUnitProperty_MaximumFramesPerSlice, 0, 0}, &frames, 2, paramErr},
    };
    std::vector<Address> heard;
    std::vector<AudioUnitPropertyID> listened;
    for (const Case& c : cases) {
        // Several properties appear in more than one case. Registering again for the same ID would
        // make a single set be heard twice, so each ID is registered once.
        if (std::find(listened.begin(), listened.end(), c.at.id) != listened.end()) continue;
        listened.push_back(c.at.id);
        ASSERT_EQ(unit->addPropertyListener(c.at.id, &record, &heard), noErr);
    }
    for (const Case& c : cases) {
        // All the listeners write to this one vector, so a call for some other property lands here
        // too and is caught.
        heard.clear();
        EXPECT_EQ(unit->setProperty(c.at.id, c.at.scope, c.at.element, c.data, c.size), c.expected) << c.what;
        // A successful set must leave exactly its own address, and a refused one must leave
        // nothing.
        const std::vector<Address> expected = c.expected == noErr ? std::vector<Address>{c.at} : std::vector<Address>{};
        EXPECT_TRUE(heard == expected) << c.what << ": " << heard.size() << " calls";
    }
    mavrel::test::auRelease(state);
}

// Covers what may change before initialising, what is locked while initialised, and how
// uninitialising unlocks it. The renders in between show that refused calls disturb neither the
// input position nor the kernels.
TEST_F(AuHost, FormatAndSliceLimitChanges) {
    ASSERT_NO_FATAL_FAILURE(open(Layout{2, false, true, true}, Feed::random(2, 4096, 3)));
    rate = 96000.0;
    // The rate is held per scope, so both sides have to be set. Each set must also appear in that
    // scope's stream format, because the two properties describe the same rate.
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
    ASSERT_EQ(unit->setMaximumFramesPerSlice(256), noErr);
    ASSERT_NO_FATAL_FAILURE(initialize(77));

    // Formats and the slice limit are fixed while initialised (a render on
    // another thread may be using the buffers sized for it); the limit it
    // has can be set again.
    EXPECT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, floatFormat(44100.0, 2, false)), kInitialized);
    EXPECT_EQ(unit->setProperty(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, 44100.0), kInitialized);
    EXPECT_EQ(unit->setMaximumFramesPerSlice(2048), kInitialized);
    // Zero is reported as an invalid value even while initialised, so the value is checked before
    // the locked state. Only a valid limit that differs from the current one, like 2048 above,
    // gets kInitialized.
    EXPECT_EQ(unit->setMaximumFramesPerSlice(0), kInvalidValue);
    EXPECT_EQ(unit->setMaximumFramesPerSlice(256), noErr);
    UInt32 limit = 0;
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, limit), noErr);
    EXPECT_EQ(limit, 256u);
    Output out;
    // One frame over the limit is refused before anything is consumed: the 256-frame render that
    // follows must still match the input from frame 0 with fresh kernels.
    EXPECT_EQ(render(257, out), kTooManyFrames);
    ASSERT_EQ(render(256, out), noErr);
    expectMatches(0, 256, out, 0, "at the limit");

    // The limit can be raised only after uninitialising. The kernels then start again from a new
    // seed while the input carries on, which is why the last comparison begins at input frame 256.
    ASSERT_EQ(unit->uninitialize(), noErr);
    ASSERT_EQ(unit->setMaximumFramesPerSlice(2048), noErr);
    ASSERT_NO_FATAL_FAILURE(initialize(78));
    out.clear();
    ASSERT_EQ(render(2048, out), noErr);
    // Refused one frame above the new limit. The 2048 frames already rendered are compared after
    // this call, so it must not have altered them either.
    EXPECT_EQ(render(2049, out), kTooManyFrames);
    expectMatches(256, 2048, out, 0, "with the new limit");
}

// ---- listeners and notifications ----

struct Heard {
    // Counters for one registration, passed as its refCon, so that each registration can be
    // checked separately.
    int properties = 0;
    int pre = 0;
    int post = 0;
};

void listener(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++static_cast<Heard*>(refCon)->properties;
}

// Called before and after a render, with the flags saying which. Counting the two phases
// separately shows that each comes once per render.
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
    // A missing listener function is refused at registration, so there is never a null one to call
    // when the property changes.
    EXPECT_EQ(unit->addPropertyListener(kAudioUnitProperty_MaximumFramesPerSlice, nullptr, &heard), paramErr);
    ASSERT_EQ(unit->addPropertyListener(kAudioUnitProperty_MaximumFramesPerSlice, &listener, &heard), noErr);
    ASSERT_EQ(unit->setMaximumFramesPerSlice(512), noErr);
    EXPECT_EQ(unit->setMaximumFramesPerSlice(0), kInvalidValue);
    // Two sets were made but only the one that succeeded was announced.
    EXPECT_EQ(heard.properties, 1);
    ASSERT_EQ(unit->removePropertyListenerWithUserData(kAudioUnitProperty_MaximumFramesPerSlice, &listener, &heard),
              noErr);
    ASSERT_EQ(unit->setMaximumFramesPerSlice(256), noErr);
    EXPECT_EQ(heard.properties, 1);

    // 64 frames are exactly enough for the two 32-frame renders below.
    feed = Feed::random(2, 64, 8);
    ASSERT_EQ(unit->setRenderCallback(&Feed::render, &feed), noErr);
    // Seven spares and other together fill the eight places for render notifications.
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
    ASSERT_EQ(renderSlice(*unit, Layout{2, false, true, false}, 32, out), noErr);
    EXPECT_EQ(heard.pre, 1);
    // This registration stayed in place for both renders, whereas heard was removed after the
    // first and remains at 1.
    EXPECT_EQ(other.pre, 2);
    // A fixed number of registrations (no allocation while rendering); a freed one is reused.
    for (Heard& h : spare) ASSERT_EQ(unit->addRenderNotify(&notify, &h), noErr);
    // With other and the seven spares registered, this would be the ninth and is refused. Once
    // other is removed, the same registration succeeds in the place it left.
    EXPECT_EQ(unit->addRenderNotify(&notify, &heard), memFullErr);
    ASSERT_EQ(unit->removeRenderNotify(&notify, &other), noErr);
    EXPECT_EQ(unit->addRenderNotify(&notify, &heard), noErr);
}

}  // namespace

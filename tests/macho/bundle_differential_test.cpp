// The macOS bundle's code and the Linux module side by side: the same random
// call sequences through both entries, every answer compared: statuses,
// property sizes and bytes, parameter values, the saved state's block, the
// rand() draws each call makes, and every rendered sample bit for bit (the
// sign of a NaN aside: which NaN an operation on two NaNs gives follows the
// operand order each compiler picks).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "hosting/au/au_host.h"
#include "hosting/macho/core_foundation.h"
#include "tests/support/random.h"

namespace {

namespace cf = mavrel::macho::cf;
using mavrel::hosting::AuInstance;
using mavrel::hosting::AuModule;
using mavrel::hosting::BufferList;
using mavrel::test::Random;

// How one side's saved state holds its block.
struct StateObjects {
    // Returns false, with out left untouched, when the object is not of the shape this side saves.
    // The step prints that answer, so a wrong shape shows up in the comparison.
    bool (*block)(CFPropertyListRef state, std::vector<UInt8>& out);
    // Makes a new object holding the block. The caller owns it and gives it back through release,
    // so that it returns to the CoreFoundation that made it.
    CFPropertyListRef (*holding)(const std::vector<UInt8>& block);
    void (*release)(CFTypeRef object);
    std::string (*text)(CFStringRef string);
};

// The Linux module: the stand-in CoreFoundation this host shares with it.
const StateObjects kLinuxObjects{
    [](CFPropertyListRef state, std::vector<UInt8>& out) {
        if (CFGetTypeID(state) != CFDataGetTypeID()) return false;
        const UInt8* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(state));
        out.assign(bytes, bytes + CFDataGetLength(static_cast<CFDataRef>(state)));
        return true;
    },
    [](const std::vector<UInt8>& block) -> CFPropertyListRef {
        return CFDataCreate(kCFAllocatorDefault, block.data(), CFIndex(block.size()));
    },
    [](CFTypeRef object) { CFRelease(object); },
    [](CFStringRef string) -> std::string {
        // The buffer holds 63 bytes of UTF-8 and the terminator. A string that cannot be copied
        // into it is written as "?" instead of ending the run.
        char text[64] = {};
        return CFStringGetCString(string, text, sizeof text, kCFStringEncodingUTF8) ? text : "?";
    },
};

cf::TypeRef dataKey() {
    // Made on first use and never released, so it stays in cf::liveObjects() for good. The test
    // takes its starting count before the first look-up and allows for exactly this one object at
    // the end.
    static const cf::TypeRef key = cf::StringCreateWithCString(nullptr, "data", cf::kStringEncodingUTF8);
    return key;
}

// The bundle: the loader's CoreFoundation, the block under "data".
const StateObjects kBundleObjects{
    [](CFPropertyListRef state, std::vector<UInt8>& out) {
        if (cf::GetTypeID(state) != cf::kDictionaryTypeID) return false;
        const void* data = cf::DictionaryGetValue(state, dataKey());
        // The value is borrowed from the dictionary, so it is not released here. Its type is
        // checked before its bytes are read, and its bytes are copied out while the caller still
        // holds the dictionary.
        if (data == nullptr || cf::GetTypeID(data) != cf::kDataTypeID) return false;
        out.assign(cf::DataGetBytePtr(data), cf::DataGetBytePtr(data) + cf::DataGetLength(data));
        return true;
    },
    [](const std::vector<UInt8>& block) -> CFPropertyListRef {
        void* dictionary = cf::DictionaryCreateMutable(nullptr, 0, &cf::kTypeDictionaryKeyCallBacks,
                                                       &cf::kTypeDictionaryValueCallBacks);
        cf::TypeRef data = cf::DataCreate(nullptr, block.data(), cf::Index(block.size()));
        cf::DictionarySetValue(dictionary, dataKey(), data);
        // The type callbacks make the dictionary retain its values, so dropping our own reference
        // leaves it the sole owner. Releasing the dictionary later then frees the data too;
        // without this line each restore would leave one object alive and the final count would be
        // off.
        cf::Release(data);
        return dictionary;
    },
    [](CFTypeRef object) { cf::Release(object); },
    [](CFStringRef string) { return cf::text(string); },
};

AuModule& load(const char* path) {
    std::string error;
    // Modules stay loaded until the process ends. Holding them through unique_ptr keeps the
    // returned references valid when the second push_back makes the vector move its elements.
    static std::vector<std::unique_ptr<AuModule>> modules;
    modules.push_back(AuModule::load(path, mavrel::identity::kAuEntryName, error));
    if (!modules.back()) {
        ADD_FAILURE() << error;
        // ADD_FAILURE only records the failure and execution goes on, but there is no module to
        // return a reference to, so the run has to stop here.
        std::abort();
    }
    return *modules.back();
}

// The host's input: the same endless sequence on both sides, with quiet
// stretches, exact zeros, and now and then a NaN or an infinity.
struct Source {
    Random random{1};
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                           AudioBufferList* data) {
        auto* self = static_cast<Source*>(refCon);
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            auto* samples = static_cast<float*>(data->mBuffers[b].mData);
            // A null buffer is skipped without a draw. The sequence thus advances by the samples
            // actually asked for: if one side pulls more or fewer than the other, its later input
            // shifts, which can show in the samples that follow.
            if (samples == nullptr) continue;
            for (UInt32 i = 0; i < data->mBuffers[b].mDataByteSize / sizeof(float); ++i) {
                // One draw picks the class: 0 and 1 give a NaN, 2 gives minus infinity, 3 to 14 a
                // zero, 15 to 29 a value scaled down by 1e-7, and the other 70 an ordinary one.
                // The last two classes take a second draw for the value.
                const std::uint64_t kind = self->random.below(100);
                samples[i] = kind < 2    ? NAN
                             : kind < 3  ? -INFINITY
                             : kind < 15 ? 0.0f
                             : kind < 30 ? float(self->random.unit() * 1e-7)
                                         : float(self->random.unit());
            }
        }
        return noErr;
    }
};

// One side: a module, its open unit and its input.
struct Side {
    AuModule* module;
    const StateObjects* objects;
    std::unique_ptr<AuInstance> unit;
    // The unit's render callback is given this member's address, so a Side must stay where it is
    // while its unit is open. Seeding anew assigns into the same object and keeps the pointer
    // good.
    Source source;
};

// What both sides must agree on, written out as text.
class Transcript {
public:
    template <typename T>
    Transcript& operator<<(const T& value) {
        // The space after each value keeps neighbours apart: without it 1 followed by 23 would
        // read the same as 12 followed by 3, and a difference could go unseen.
        out_ << value << ' ';
        return *this;
    }
    void bytes(const void* data, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        static const char digits[] = "0123456789abcdef";
        for (std::size_t i = 0; i < size; ++i) out_ << digits[b[i] >> 4] << digits[b[i] & 15];
        out_ << ' ';
    }
    void samples(const float* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &data[i], 4);
            // Clears just the sign of a NaN, so 0xffc00000 and 0x7fc00000 agree while their
            // remaining bits still count. Other values keep their sign, so -0.0 (80000000) and 0.0
            // (0) are different answers.
            if (std::isnan(data[i])) bits &= 0x7fffffffu;
            out_ << std::hex << bits << std::dec << ',';
        }
        out_ << ' ';
    }
    std::string text() const { return out_.str(); }
    bool rendered = false;  // a render that produced samples

private:
    std::ostringstream out_;
};

// The two places that pick from this table draw with below(16), its length, so a new entry needs
// both changed. ClassInfo, whose id is 0, is not in it: its answer is an object the caller must
// release, and the "save" step does that.
constexpr UInt32 kPropertyIds[] = {1, 2, 3, 4, 8, 11, 12, 13, 14, 16, 20, 21, 22, 23, 29, 99};
// No entry may exceed the 200-byte buffer in getProperty, since the size is both offered to the
// unit and used to print the buffer. The length, 8, is repeated in the draw there.
constexpr UInt32 kSizes[] = {0, 1, 4, 8, 16, 40, 104, 200};

class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : random_(seed), choices_(seed) {}

    // The next call, made on one side; what it answers is written to `out`.
    // `choices` must be the same generator state for both sides.
    void step(Side& side, Random choices, Transcript& out) {
        // Needs an open unit. The reopen step destroys the object behind this reference, so that
        // case works through side.unit instead.
        AuInstance& unit = *side.unit;
        const UInt32 scope = UInt32(choices.below(4));
        const UInt32 element = UInt32(choices.below(3) == 0 ? 1 : 0);
        // Mostly renders of an initialised unit, with every other call mixed in.
        const std::uint64_t roll = choices.below(100);
        // The limits are cumulative, so each kind's share in percent is the gap to the limit
        // before it: renders get 35, init 10, uninit 48 - 45 = 3. A roll of 47 uninitialises, 97
        // reopens, and 98 or 99 falls through to the callback change.
        const int kind = roll < 35   ? 13
                         : roll < 45 ? 10
                         : roll < 48 ? 11
                         : roll < 52 ? 12
                         : roll < 60 ? 0
                         : roll < 64 ? 1
                         : roll < 68 ? 2
                         : roll < 71 ? 3
                         : roll < 73 ? 4
                         : roll < 75 ? 5
                         : roll < 80 ? 6
                         : roll < 87 ? 7
                         : roll < 90 ? 8
                         : roll < 94 ? 9
                         : roll < 97 ? 14
                         : roll < 98 ? 15
                                     : 16;
        switch (kind) {
            case 0: {
                // The table mixes in values beyond 0 to 1 and non-finite ones. The random entry is
                // drawn while the array is built, whether or not it is picked afterwards.
                const float values[] = {0.0f, 0.5f, 1.0f, -1.0f, 2.0f, NAN, INFINITY, float(choices.unit())};
                out << "set"
                    << unit.setParameter(UInt32(choices.below(2) == 0), scope, element, values[choices.below(8)],
                                         UInt32(choices.below(3000)));
                break;
            }
            case 1: {
                // A recognisable start value: if one side leaves it alone on an error and the
                // other writes to it, the bytes printed below differ even though the statuses
                // agree.
                AudioUnitParameterValue value = -3.0f;
                out << "get" << unit.getParameter(UInt32(choices.below(3) == 0), scope, element, &value);
                out.bytes(&value, sizeof value);
                break;
            }
            case 2: {
                const Float64 rates[] = {44100, 48000, 8000, 11025, 0, -1, NAN, 1e6, 96000};
                const bool interleaved = choices.below(4) == 0;
                const bool usual = choices.coin();
                auto format = mavrel::hosting::floatFormat(usual ? 44100.0 : rates[choices.below(9)],
                                                           usual ? 2 : UInt32(choices.between(0, 3)), interleaved);
                // Changes the sample size alone, after the format is built, so one format in eight
                // no longer agrees with itself.
                if (choices.below(8) == 0) format.mBitsPerChannel = 16;
                out << "format" << unit.setProperty(kAudioUnitProperty_StreamFormat, scope, element, format);
                break;
            }
            case 3: {
                const UInt32 frames[] = {0, 1, 64, 512, 1156, 4096, 5000};
                out << "max" << unit.setMaximumFramesPerSlice(frames[choices.below(7)]);
                break;
            }
            case 4: {
                const Float64 rate = choices.coin() ? 22050.0 : 44100.0;
                out << "rate" << unit.setProperty(kAudioUnitProperty_SampleRate, scope, element, rate);
                break;
            }
            case 5: {
                const UInt32 value = UInt32(choices.below(3));
                out << "flag" << unit.setProperty(choices.coin() ? 21u : 29u, scope, element, value);
                break;
            }
            case 6: {
                // Both start values are markers that show whether a call wrote its outputs. They
                // are printed in the same chain as the call, which relies on << evaluating its
                // left side first, as C++17 guarantees; writable goes through int because a
                // Boolean would print as a raw character.
                UInt32 size = 0xdead;
                Boolean writable = 7;
                const UInt32 id = kPropertyIds[choices.below(16)];
                out << "info" << id << unit.getPropertyInfo(id, scope, element, &size, &writable) << size
                    << int(writable);
                break;
            }
            case 7: getProperty(side, choices, scope, element, out); break;
            case 8: {
                CFPropertyListRef state = nullptr;
                UInt32 size = sizeof state;
                const OSStatus status = unit.getProperty(kAudioUnitProperty_ClassInfo, scope, 0, &state, &size);
                out << "save" << status << size;
                // On success the state belongs to this caller and is released once its block is
                // copied. After an error there is nothing to release.
                if (status == noErr) {
                    std::vector<UInt8> block;
                    out << side.objects->block(state, block);
                    out.bytes(block.data(), block.size());
                    side.objects->release(state);
                }
                break;
            }
            case 9: {
                // A 16-byte header followed by the value's four bytes, 20 in all, the layout the
                // saved-state tests use for their block too. The value is scaled by 2, so some
                // blocks carry one above 1.
                std::vector<UInt8> block = {'M', 'v', 'A', 'U', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
                const float value = float(choices.unit() * 2.0);
                block.insert(block.end(), reinterpret_cast<const UInt8*>(&value),
                             reinterpret_cast<const UInt8*>(&value) + 4);
                // XOR with 1 to 255 is sure to change the chosen byte. Positions 0 to 15 damage
                // the header, while 16 to 19 only turn the value into another one, possibly a NaN.
                if (choices.below(3) == 0) block[choices.below(block.size())] ^= UInt8(1 + choices.below(255));
                CFPropertyListRef state = side.objects->holding(block);
                out << "restore" << unit.setProperty(kAudioUnitProperty_ClassInfo, scope, 0, state);
                side.objects->release(state);
                break;
            }
            case 10: out << "init" << unit.initialize(); break;
            case 11: out << "uninit" << unit.uninitialize(); break;
            case 12: out << "reset" << unit.reset(scope, element); break;
            case 13: render(side, choices, out); break;
            case 14: {
                // Zeroed so that fields the chosen event type does not set are equal on both
                // sides. The count runs from 0 to 3, so an empty list is scheduled as well, and
                // ramps can have zero length.
                AudioUnitParameterEvent events[3] = {};
                const UInt32 count = UInt32(choices.below(4));
                for (UInt32 i = 0; i < count; ++i) {
                    events[i].scope = choices.below(5) == 0 ? 1 : 0;
                    events[i].parameter = choices.below(5) == 0 ? 1 : 0;
                    events[i].eventType = choices.coin() ? kParameterEvent_Immediate : kParameterEvent_Ramped;
                    if (events[i].eventType == kParameterEvent_Immediate) {
                        events[i].eventValues.immediate = {UInt32(choices.below(600)), float(choices.unit())};
                    } else {
                        events[i].eventValues.ramp = {int(choices.between(-100, 600)), UInt32(choices.below(600)),
                                                      float(choices.unit()), float(choices.unit())};
                    }
                }
                out << "schedule" << unit.scheduleParameters(events, count);
                break;
            }
            case 15: {
                // Closes the old unit before the new one opens. The new unit has no input yet, so
                // the callback is set again; if opening fails, the unit stays null and the test
                // stops right after this step.
                side.unit.reset();
                OSStatus status = -1;
                side.unit = AuInstance::open(side.module->entry(), status);
                out << "reopen" << status;
                if (side.unit) out << side.unit->setRenderCallback(&Source::render, &side.source);
                break;
            }
            default:
                out << "callback"
                    << (choices.below(4) == 0 ? unit.setRenderCallback(nullptr, nullptr)
                                              : unit.setRenderCallback(&Source::render, &side.source));
                break;
        }
    }

    // Hands out a copy of the generator and then seeds its own afresh from the second number
    // drawn. How many draws a step makes therefore has no effect on the steps after it, and the
    // whole sequence follows from the first seed.
    Random next() {
        Random choices = choices_;
        choices_.next();
        choices_ = Random(choices_.next());
        return choices;
    }

private:
    static void getProperty(Side& side, Random& choices, UInt32 scope, UInt32 element, Transcript& out) {
        const UInt32 id = kPropertyIds[choices.below(16)];
        UInt32 size = kSizes[choices.below(8)];
        unsigned char buffer[200];
        // Bytes the unit leaves alone print as "ab". With 16 offered and 4 written, the last 12
        // show it, so a side that writes too much or too little differs even if its status and
        // size match.
        std::memset(buffer, 0xAB, sizeof buffer);
        // The call overwrites size, and the amount offered is still needed to know how much of the
        // buffer to print.
        const UInt32 offered = size;
        const OSStatus status =
            side.unit->getProperty(id, scope, id == 4 ? UInt32(choices.below(2)) : element, buffer, &size);
        out << "property" << id << offered << status << size;
        if (status != noErr) {
            out.bytes(buffer, offered);
            return;
        }
        // Pointers differ between the sides: what they point at is compared.
        if (id == kAudioUnitProperty_ParameterInfo && offered >= sizeof(AudioUnitParameterInfo)) {
            AudioUnitParameterInfo info;
            std::memcpy(&info, buffer, sizeof info);
            out << side.objects->text(info.cfNameString);
            // Cleared once the text is recorded, since the address itself would differ between the
            // two sides and fail the comparison.
            std::memset(buffer + offsetof(AudioUnitParameterInfo, cfNameString), 0, sizeof(CFStringRef));
        } else if (id == kAudioUnitProperty_ParameterValueStrings && offered >= 8) {
            out << "strings";
            // Here only the fact that an answer came is recorded: the first 8 bytes, the pointer,
            // are blanked and the strings behind it are not read.
            std::memset(buffer, 0, 8);
        }
        out.bytes(buffer, offered);
    }

    static void render(Side& side, Random& choices, Transcript& out) {
        const UInt32 framesChoices[] = {0, 1, 7, 64, 512, 1000, 1156, 1157, 4096};
        const UInt32 frames = framesChoices[choices.below(9)];
        const bool usual = choices.below(4) != 0;  // the default layout: two separate channels
        const UInt32 channels = usual ? 2 : UInt32(choices.between(1, 3));
        const bool interleaved = !usual && choices.coin();
        const bool nullData = choices.below(3) == 0;
        const UInt32 buffers = interleaved ? 1 : channels;
        const UInt32 perBuffer = interleaved ? channels : 1;
        // Interleaved sound takes one buffer holding every channel, otherwise there is one buffer
        // per channel: 64 frames of 3 channels are one buffer of 192 floats or three of 64. The -5
        // fill makes a sample the unit did not write to stand out as c0a00000.
        std::vector<std::vector<float>> memory(buffers, std::vector<float>(std::size_t(frames) * perBuffer, -5.0f));
        BufferList list(buffers);
        for (UInt32 b = 0; b < buffers; ++b) {
            // With null data the unit has to supply the memory itself. The pointers are read back
            // from the list after the call, so both arrangements go through the same comparison
            // below.
            list.set(b, perBuffer, nullData ? nullptr : memory[b].data(), frames * perBuffer * 4);
        }
        AudioUnitRenderActionFlags flags = choices.below(4) == 0 ? kAudioUnitRenderAction_OutputIsSilence : 0;
        AudioTimeStamp time{};
        const OSStatus status = side.unit->render(&flags, &time, UInt32(choices.below(5) == 0), frames, list.get());
        out << "render" << frames << channels << interleaved << nullData << status << flags;
        // Successful renders of no frames do not count, so that the test's tally stands for
        // renders with something to compare.
        out.rendered = status == noErr && frames > 0;
        for (UInt32 b = 0; b < buffers; ++b) {
            const AudioBuffer& buffer = list.get()->mBuffers[b];
            out << buffer.mNumberChannels << buffer.mDataByteSize << (buffer.mData == nullptr);
            if (status == noErr && buffer.mData != nullptr) {
                // The unit may have changed the byte size, so the count is capped at what was
                // asked for: a size reported too large cannot make this read run past memory. The
                // size itself is already in the transcript.
                out.samples(static_cast<const float*>(buffer.mData),
                            std::min<std::size_t>(buffer.mDataByteSize, std::size_t(frames) * perBuffer * 4) / 4);
            }
        }
    }

    Random random_;
    Random choices_;
};

TEST(BundleDifferential, SameCallsGiveTheSameAnswersRandDrawsAndSamples) {
    Side linux{&load(MAVREL_AU_MODULE), &kLinuxObjects, nullptr, {}};
    // MAVREL_AU_BUNDLE names another copy (one with a planted fault).
    const char* chosen = std::getenv("MAVREL_AU_BUNDLE");
    Side bundle{&load(chosen != nullptr ? chosen : MAVREL_AU_BUNDLE_EXECUTABLE), &kBundleObjects, nullptr, {}};
    // These two checks make sure one Linux module and one bundle were loaded; otherwise two
    // modules of the same kind could agree and prove nothing.
    ASSERT_EQ(linux.module->bundle(), nullptr);
    ASSERT_NE(bundle.module->bundle(), nullptr);
    const long objects = cf::liveObjects();
    long renders = 0;
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        Sequence sequence(seed);
        // Both inputs start again from the same state for each seed, so a failing seed does not
        // depend on how much input the earlier ones consumed.
        linux.source = Source{Random(seed)};
        bundle.source = Source{Random(seed)};
        for (Side* side : {&linux, &bundle}) {
            OSStatus status = -1;
            side->unit = AuInstance::open(side->module->entry(), status);
            ASSERT_EQ(status, noErr);
            ASSERT_EQ(side->unit->setRenderCallback(&Source::render, &side->source), noErr);
        }
        for (int step = 0; step < 400; ++step) {
            const Random choices = sequence.next();
            // Steps stay below 1000, so each pair has its own value: seed 3, step 17 gives 3017.
            // The same value is set before either side runs, as both are measured against one
            // rand().
            const unsigned randSeed = unsigned(seed * 1000 + unsigned(step));
            Transcript a, b;
            std::srand(randSeed);
            sequence.step(linux, choices, a);
            // The draw after the step reveals how many the step itself made: if one side called
            // rand() more often, its next number comes from further along the sequence.
            a << "next rand" << std::rand();
            std::srand(randSeed);
            sequence.step(bundle, choices, b);
            b << "next rand" << std::rand();
            ASSERT_EQ(a.text(), b.text()) << "step " << step;
            // Counting one side is enough, because equal transcripts mean equal statuses and frame
            // counts.
            renders += a.rendered;
            ASSERT_TRUE(linux.unit && bundle.unit);
        }
        // Both units are closed before the next seed opens new ones and before the final count of
        // live objects, which would otherwise include whatever they still hold.
        linux.unit.reset();
        bundle.unit.reset();
    }
    // Guards against passing on failures alone: about 3360 of the 9600 steps are renders, and if
    // nearly all of them were refused, the samples would hardly be compared.
    EXPECT_GT(renders, 500);
    EXPECT_EQ(cf::liveObjects(), objects + 1);  // the "data" key, kept
}

}  // namespace

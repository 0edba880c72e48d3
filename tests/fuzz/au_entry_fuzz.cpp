// libFuzzer target for the Audio Unit entry, MavrelEntry: each input is a
// configuration and then a sequence of host requests (parameters, saved
// states as raw blocks, properties with any ID, scope, element and size,
// scheduled events, formats, the slice limit, bypass, in-place, reset,
// connections to a second unit, renders with sane or poisoned input).
// It reaches the unit through tests/au/module_entry.h: the component linked
// in (au_entry_linked.cpp), or, replaying the corpus, the macOS bundle's own
// code (tests/macho).
//
// Beyond "no crash, no sanitizer report", it checks:
//  - a property read never reports or writes more than the buffer it got;
//  - a render never writes past the host's buffers, and reports their sizes;
//  - while "Freq" (and every scheduled value) is in 0..1, the rate is 1 Hz or
//    more and the input finite, the output is finite, also in the first
//    render after a poisoned one;
//  - a saved state restores into a new unit with the same bits and saves
//    again to the same bytes; a raw block is either refused and changes
//    nothing, or stores exactly its value;
//  - the slice limit answers as documented: -10849 for a new value while
//    initialised.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/sample_rate.h"
#include "hosting/au/au_host.h"
#include "tests/au/module_entry.h"

using mavrel::hosting::AuInstance;
using mavrel::hosting::BufferList;
using mavrel::hosting::floatFormat;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Reads the fuzz input front to back; past its end every read is zero.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t word16() { return std::uint16_t(byte() | (byte() << 8)); }
    std::uint32_t word32() { return std::uint32_t(word16()) | (std::uint32_t(word16()) << 16); }
    float rawFloat() {
        const std::uint32_t bits = word32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    float unitFloat() { return float(word16()) / 65535.0f; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

bool sane(float freq) { return freq >= 0.0f && freq <= 1.0f; }

// The input the supplier writes: a sine, with one NaN or infinity when poisoned.
struct Supply {
    bool poisoned = false;
    UInt32 poisonAt = 0;
    float poison = 0.0f;
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        const auto& self = *static_cast<const Supply*>(refCon);
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
            AudioBuffer& buffer = list->mBuffers[b];
            const UInt32 samples = buffer.mDataByteSize / 4;
            check(samples == frames * buffer.mNumberChannels);
            auto* out = static_cast<Float32*>(buffer.mData);
            for (UInt32 i = 0; i < samples; ++i) out[i] = 0.5f * std::sin(0.003f * float(stamp->mSampleTime + i));
            if (self.poisoned && self.poisonAt < samples) out[self.poisonAt] = self.poison;
        }
        return noErr;
    }
};

struct Unit {
    std::unique_ptr<AuInstance> instance;
    bool initialized = false;
    UInt32 sliceLimit = 1156;
    UInt32 channels = 2;
    bool interleaved = false;
    Float64 rate = 44100.0;

    float freq() const {
        AudioUnitParameterValue value = 0.0f;
        check(instance->getParameter(0, kAudioUnitScope_Global, 0, &value) == noErr);
        return value;
    }
};

std::unique_ptr<AuInstance> openUnit() {
    OSStatus status = -1;
    auto unit = AuInstance::open(mavrel::test::auModuleEntry(), status);
    check(unit != nullptr && status == noErr);
    return unit;
}

std::vector<UInt8> saveState(const AuInstance& unit) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    check(unit.getProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) == noErr);
    std::vector<UInt8> block;
    check(size == sizeof state && state != nullptr && mavrel::test::auSavedBlock(state, block));
    mavrel::test::auRelease(state);
    return block;
}

OSStatus restoreState(const AuInstance& unit, const std::vector<UInt8>& block) {
    CFPropertyListRef state = mavrel::test::auStateHolding(block);
    check(state != nullptr);
    const OSStatus status = unit.setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state);
    mavrel::test::auRelease(state);
    return status;
}

std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The status of one render; true when it consumed the scheduled events.
bool render(Unit& unit, Supply& supply, Bytes& in, bool allSane, Float64& time) {
    const UInt32 frames = in.word16() % (unit.sliceLimit + 64);
    const bool nullData = (in.byte() & 1) != 0;
    supply.poisoned = (in.byte() & 7) == 0;
    supply.poisonAt = in.word16();
    const float poisons[] = {NAN, INFINITY, -INFINITY};
    supply.poison = poisons[in.byte() % 3];

    const UInt32 buffers = unit.interleaved ? 1 : unit.channels;
    const UInt32 per = unit.interleaved ? unit.channels : 1;
    constexpr Float32 kGuard = -12345.0f;
    std::vector<std::vector<Float32>> memory(buffers, std::vector<Float32>(std::size_t(frames) * per + 4, kGuard));
    BufferList list(buffers);
    for (UInt32 b = 0; b < buffers; ++b) list.set(b, per, nullData ? nullptr : memory[b].data(), frames * per * 4);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp{};
    stamp.mSampleTime = time;
    const OSStatus status = unit.instance->render(&flags, &stamp, 0, frames, list.get());
    for (const auto& m : memory)
        for (std::size_t i = std::size_t(frames) * per; i < m.size(); ++i) check(bitsOf(m[i]) == bitsOf(kGuard));
    if (status != noErr) return false;
    time += frames;
    check(unit.initialized && frames <= unit.sliceLimit);
    const AudioBufferList& out = *list.get();
    check(out.mNumberBuffers == buffers);
    for (UInt32 b = 0; b < buffers; ++b) {
        check(out.mBuffers[b].mDataByteSize == frames * per * 4);
        if (!nullData) check(out.mBuffers[b].mData == memory[b].data());
        if (!allSane || supply.poisoned) continue;
        const auto* samples = static_cast<const Float32*>(out.mBuffers[b].mData);
        for (UInt32 i = 0; i < frames * per; ++i) check(std::isfinite(samples[i]));
    }
    return frames > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    std::srand(in.byte());
    Unit unit;
    unit.instance = openUnit();
    auto other = openUnit();  // a second unit to connect to
    bool otherInitialized = false;
    Supply supply;
    check(unit.instance->setRenderCallback(&Supply::render, &supply) == noErr);
    check(other->setRenderCallback(&Supply::render, &supply) == noErr);
    bool fromOther = false;  // the input comes through `other`
    bool cycle = false;      // and `other` pulls from the unit
    std::vector<AudioUnitParameterEvent> scheduled;
    Float64 time = 0.0;

    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.byte() % 20) {
            case 0: check(unit.instance->setParameter(0, kAudioUnitScope_Global, 0, in.rawFloat()) == noErr); break;
            case 1: check(unit.instance->setParameter(0, kAudioUnitScope_Global, 0, in.unitFloat()) == noErr); break;
            case 2: {  // save, restore into a new unit, save again
                const std::vector<UInt8> block = saveState(*unit.instance);
                auto fresh = openUnit();
                check(restoreState(*fresh, block) == noErr);
                Unit copy;
                copy.instance = std::move(fresh);
                check(bitsOf(copy.freq()) == bitsOf(unit.freq()));
                check(saveState(*copy.instance) == block);
                break;
            }
            case 3: {  // a raw block, often a damaged valid one
                std::vector<UInt8> block = saveState(*unit.instance);
                const std::uint8_t mode = in.byte();
                if (mode & 1) {
                    block.assign(in.byte() % 40, 0);
                    for (auto& b : block) b = in.byte();
                } else {
                    const float value = in.rawFloat();
                    std::memcpy(block.data() + 16, &value, 4);
                    if (mode & 2) block[in.byte() % block.size()] ^= in.byte();
                }
                const float before = unit.freq();
                const OSStatus status = restoreState(*unit.instance, block);
                if (status == noErr) {
                    check(block.size() == 12 || block.size() == 20);
                    const std::uint32_t stored =
                        block.size() == 12 ? bitsOf(before)
                                           : std::uint32_t(block[16]) | std::uint32_t(block[17]) << 8 |
                                                 std::uint32_t(block[18]) << 16 | std::uint32_t(block[19]) << 24;
                    check(bitsOf(unit.freq()) == stored);
                } else {
                    check(status == kAudioUnitErr_InvalidPropertyValue);
                    check(bitsOf(unit.freq()) == bitsOf(before));
                }
                break;
            }
            case 4: {  // a state object of another type
                CFPropertyListRef notData = mavrel::test::auForeignObject();
                check(unit.instance->setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, notData) ==
                      kAudioUnitErr_InvalidPropertyValue);
                break;
            }
            case 5: {
                const UInt32 value = in.byte() & 1;
                check(unit.instance->setProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, value) ==
                      noErr);
                break;
            }
            case 6: {
                const UInt32 value = in.byte() & 1;
                check(unit.instance->setProperty(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0,
                                                 value) == noErr);
                break;
            }
            case 7: {
                const AudioUnitScope scope = in.byte() % 5;
                const OSStatus status = unit.instance->reset(scope, 0);
                check(status ==
                      (scope <= kAudioUnitScope_Output ? OSStatus(noErr) : OSStatus(kAudioUnitErr_InvalidScope)));
                break;
            }
            case 8: {
                const UInt32 frames = in.word32() % (4u << 20);
                const OSStatus status = unit.instance->setMaximumFramesPerSlice(frames);
                if (frames == 0 || frames > (1u << 20)) {
                    check(status == kAudioUnitErr_InvalidPropertyValue);
                } else if (frames != unit.sliceLimit && unit.initialized) {
                    check(status == kAudioUnitErr_Initialized);
                } else {
                    check(status == noErr);
                    unit.sliceLimit = frames;
                }
                break;
            }
            case 9: {
                const OSStatus status = unit.instance->initialize();
                if (status == noErr) unit.initialized = true;
                break;
            }
            case 10:
                check(unit.instance->uninitialize() == noErr);
                unit.initialized = false;
                scheduled.clear();
                break;
            case 11: {  // a format for both sides, sometimes only one
                const UInt32 channels = 1 + in.byte() % 8;
                const bool interleaved = (in.byte() & 1) != 0;
                static const Float64 rates[] = {44100.0, 48000.0, 8000.0, 1.0, 0.25, 192000.0, 1e-300, 4000.0};
                const Float64 rate = rates[in.byte() % 8];
                const AudioStreamBasicDescription format = floatFormat(rate, channels, interleaved);
                const bool both = (in.byte() & 3) != 0;
                const OSStatus a = unit.instance->setStreamFormat(kAudioUnitScope_Output, format);
                const OSStatus b = both ? unit.instance->setStreamFormat(kAudioUnitScope_Input, format) : noErr;
                // Fixed while initialised; otherwise taken at a rate the core accepts.
                const OSStatus expected = unit.initialized ? OSStatus(kAudioUnitErr_Initialized)
                                          : mavrel::isAcceptedSampleRate(rate)
                                              ? OSStatus(noErr)
                                              : OSStatus(kAudioUnitErr_FormatNotSupported);
                check(a == expected);
                check(!both || b == expected);
                if (expected == noErr) {
                    unit.channels = channels;
                    unit.interleaved = interleaved;
                    unit.rate = rate;
                    if (!both) {  // Initialize may now refuse; keep the sides equal for rendering
                        check(unit.instance->setStreamFormat(kAudioUnitScope_Input, format) == noErr);
                    }
                }
                if (!otherInitialized) {
                    other->setStreamFormat(kAudioUnitScope_Output, format);
                    other->setStreamFormat(kAudioUnitScope_Input, format);
                }
                break;
            }
            case 12: {  // scheduled events
                const UInt32 count = 1 + in.byte() % 4;
                std::vector<AudioUnitParameterEvent> events(count);
                for (auto& e : events) {
                    e.scope = kAudioUnitScope_Global;
                    e.parameter = in.byte() % 8 == 0 ? 1 : 0;
                    e.eventType = (in.byte() & 1) ? kParameterEvent_Immediate : kParameterEvent_Ramped;
                    const float value = (in.byte() & 3) ? in.unitFloat() : in.rawFloat();
                    if (e.eventType == kParameterEvent_Immediate) {
                        e.eventValues.immediate = {in.word16(), value};
                    } else {
                        e.eventValues.ramp = {SInt32(in.word16()) - 1000, in.word16(), in.unitFloat(), value};
                    }
                }
                if (unit.instance->scheduleParameters(events.data(), count) == noErr) {
                    scheduled.insert(scheduled.end(), events.begin(), events.end());
                }
                break;
            }
            case 13: {  // any property read, with a buffer of any size
                const AudioUnitPropertyID id = in.byte() % 32;
                const AudioUnitScope scope = in.byte() % 5;
                const AudioUnitElement element = in.byte() % 3;
                const UInt32 capacity = in.byte() % 128;
                std::vector<UInt8> buffer(capacity + 16, 0xA5);
                UInt32 size = capacity;
                const OSStatus status = unit.instance->getProperty(id, scope, element, buffer.data(), &size);
                for (std::size_t i = capacity; i < buffer.size(); ++i) check(buffer[i] == 0xA5);
                if (status == noErr) {
                    check(size <= capacity);
                    if (id == kAudioUnitProperty_ClassInfo) {
                        CFPropertyListRef state;
                        std::memcpy(&state, buffer.data(), sizeof state);
                        mavrel::test::auRelease(state);
                    }
                    check(id != kAudioUnitProperty_ParameterValueStrings);  // the unit has none
                    if (id == kAudioUnitProperty_ParameterInfo) {           // the name ends inside its field
                        AudioUnitParameterInfo info;
                        std::memcpy(&info, buffer.data(), sizeof info);
                        check(std::memchr(info.name, '\0', sizeof info.name) != nullptr);
                        check(info.cfNameString != nullptr);
                    }
                }
                UInt32 infoSize = 0;
                Boolean writable = 0;
                const OSStatus info = unit.instance->getPropertyInfo(id, scope, element, &infoSize, &writable);
                if (status == noErr && id != kAudioUnitProperty_ParameterInfo) check(info == noErr && size == infoSize);
                break;
            }
            case 14: {  // any property write of plain data (not the ones carrying pointers)
                AudioUnitPropertyID id = in.byte() % 32;
                if (id == kAudioUnitProperty_ClassInfo || id == kAudioUnitProperty_MakeConnection ||
                    id == kAudioUnitProperty_SetRenderCallback) {
                    id = kAudioUnitProperty_Latency;
                }
                const AudioUnitScope scope = in.byte() % 4;
                const AudioUnitElement element = in.byte() % 2;
                std::vector<UInt8> bytes(in.byte() % 48);
                for (auto& b : bytes) b = in.byte();
                // Changing these behind the tracker's back would spoil the oracles.
                if (id == kAudioUnitProperty_StreamFormat || id == kAudioUnitProperty_SampleRate ||
                    id == kAudioUnitProperty_MaximumFramesPerSlice) {
                    const OSStatus status =
                        unit.instance->setProperty(id, scope, element, bytes.data(), UInt32(bytes.size()));
                    if (status == noErr) return 0;
                    break;
                }
                unit.instance->setProperty(id, scope, element, bytes.data(), UInt32(bytes.size()));
                break;
            }
            case 15: {  // parameter requests of any ID, scope and element
                AudioUnitParameterValue value = -1.0f;
                const OSStatus status =
                    unit.instance->getParameter(in.byte() % 3, in.byte() % 5, in.byte() % 3, &value);
                check(status == noErr || status == kAudioUnitErr_InvalidParameter ||
                      status == kAudioUnitErr_InvalidScope || status == kAudioUnitErr_InvalidElement);
                break;
            }
            case 16: {  // input from the other unit, which may pull from this one
                if (!otherInitialized) otherInitialized = other->initialize() == noErr;
                const AudioUnitConnection toOther{other->unit(), 0, 0};
                check(unit.instance->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0,
                                                 toOther) == noErr);
                fromOther = true;
                cycle = (in.byte() & 1) != 0;
                if (cycle) {
                    const AudioUnitConnection back{unit.instance->unit(), 0, 0};
                    check(other->setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, back) ==
                          noErr);
                } else {
                    check(other->setRenderCallback(&Supply::render, &supply) == noErr);
                }
                break;
            }
            case 17:
                check(unit.instance->setRenderCallback(&Supply::render, &supply) == noErr);
                fromOther = cycle = false;
                break;
            default: {
                bool allSane = sane(unit.freq()) && unit.rate >= 1.0;
                for (const auto& e : scheduled) {
                    const float value = e.eventType == kParameterEvent_Immediate ? e.eventValues.immediate.value
                                                                                 : e.eventValues.ramp.endValue;
                    allSane = allSane && sane(value);
                }
                // Through the other unit: its Freq is 0.5 and its rate must be sane too.
                if (fromOther) allSane = false;
                const bool rendered = render(unit, supply, in, allSane, time);
                check(!(rendered && cycle));  // a cycle never renders, it answers an error
                if (rendered) scheduled.clear();
                break;
            }
        }
    }
    return 0;
}

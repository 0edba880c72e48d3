/*
 * Gives the conformance tests a module to call, host callbacks that log and answer, and checks on
 * what an instance writes and plays. The module must be set before an instance is made through the
 * default entry; creation and later requests append to one shared call log, which grows until a
 * test clears it. Seeded pairs run an instance beside a reference engine and compare the output
 * bits. The signal source keeps its run state between fills, and guarded memory turns an overrun
 * into a crash.
 */
#include "host_support.h"

#include <cstdlib>
#include <cstring>

#include <malloc.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace conformance {
namespace {

// A function-local static is built on first use, so it doesn't depend on initialization order
// across source files.
std::unique_ptr<VstModule>& moduleSlot() {
    static std::unique_ptr<VstModule> slot;
    return slot;
}

std::string& digestSlot() {
    static std::string slot;
    return slot;
}

void record(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    hostCalls().push_back(HostCall{effect, opcode, index, value, ptr, opt});
}

// Value can't be deduced from the argument, so callers name both types. Bits must be at least as
// wide as Value, because sizeof v bytes are copied; memcpy avoids the aliasing trouble of a
// pointer cast.
template <typename Bits, typename Value>
Value fromBits(Bits bits) {
    Value v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

void setModule(std::unique_ptr<VstModule> module) { moduleSlot() = std::move(module); }
// Dereferences the slot unchecked, so setModule must have stored a module first.
VstModule& module() { return *moduleSlot(); }
void setDigestPath(std::string path) { digestSlot() = std::move(path); }
const std::string& digestPath() { return digestSlot(); }

// A later host call may reallocate the vector, so don't keep a reference to an element across
// plug-in calls.
std::vector<HostCall>& hostCalls() {
    static std::vector<HostCall> calls;
    return calls;
}

VstIntPtr VSTCALLBACK hostVersion2400(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                      float opt) {
    record(effect, opcode, index, value, ptr, opt);
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

VstIntPtr VSTCALLBACK hostVersion0(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    record(effect, opcode, index, value, ptr, opt);
    return 0;
}

std::unique_ptr<VstInstance> makeInstance(VstPluginEntryProc entry) {
    return VstInstance::create(entry != nullptr ? entry : module().findEntry("VSTPluginMain"), hostVersion2400);
}

SeededPair makeSeededPair(unsigned seed, VstPluginEntryProc entry) {
    std::srand(seed);
    auto instance = makeInstance(entry);
    // Rewinds rand after the instance has taken its draws, so the reference built next takes the
    // same ones. Any other rand call in between would break the match.
    std::srand(seed);
    return SeededPair{std::move(instance), mavrel::StereoProcessor()};
}

GuardedBuffer::GuardedBuffer(std::size_t size) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
#else
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192, and mapped_ is 12288 with
    // the guard page.
    const std::size_t usable = (size + page - 1) / page * page;
    mapped_ = usable + page;
#ifdef _WIN32
    void* memory = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    // VirtualProtect fails without somewhere to store the old protection.
    DWORD previous = 0;
    if (memory == nullptr || !VirtualProtect(static_cast<char*>(memory) + usable, page, PAGE_NOACCESS, &previous)) {
        std::abort();
    }
#else
    void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED || mprotect(static_cast<char*>(memory) + usable, page, PROT_NONE) != 0) {
        std::abort();
    }
#endif
    base_ = static_cast<unsigned char*>(memory);
    end_ = base_ + usable;
}

GuardedBuffer::~GuardedBuffer() {
#ifdef _WIN32
    // MEM_RELEASE requires size 0 and the address VirtualAlloc returned; munmap needs the full
    // length, which is why mapped_ is kept.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

// freq and rate reach only the reference, so the instance must already be set to the same values.
// Both sides carry their state on, so successive calls compare one continuous stream.
template <typename Sample>
testing::AssertionResult matchesEngine(SeededPair& pair, const Sample* in0, const Sample* in1, std::int32_t frames,
                                       float freq, double rate) {
    const std::size_t n = static_cast<std::size_t>(frames);
    // The instance takes non-const pointers; giving it copies keeps the reference's input intact
    // even if it writes there.
    std::vector<Sample> hostIn0(in0, in0 + n), hostIn1(in1, in1 + n);
    std::vector<Sample> out0(n), out1(n), ref0(n), ref1(n);
    Sample* inputs[2] = {hostIn0.data(), hostIn1.data()};
    Sample* outputs[2] = {out0.data(), out1.data()};
    if constexpr (sizeof(Sample) == sizeof(float)) {
        pair.instance->processReplacing(inputs, outputs, frames);
        pair.reference.processFloat(in0, in1, ref0.data(), ref1.data(), frames, {freq}, rate);
    } else {
        pair.instance->processDoubleReplacing(inputs, outputs, frames);
        pair.reference.processDouble(in0, in1, ref0.data(), ref1.data(), frames, {freq}, rate);
    }
    // Comparing bytes tells -0.0 from 0.0 and lets identical NaNs match, unlike ==.
    if (std::memcmp(out0.data(), ref0.data(), n * sizeof(Sample)) != 0) {
        return testing::AssertionFailure() << "left channel differs from the engine's";
    }
    if (std::memcmp(out1.data(), ref1.data(), n * sizeof(Sample)) != 0) {
        return testing::AssertionFailure() << "right channel differs from the engine's";
    }
    return testing::AssertionSuccess();
}
template testing::AssertionResult matchesEngine<float>(SeededPair&, const float*, const float*, std::int32_t, float,
                                                       double);
template testing::AssertionResult matchesEngine<double>(SeededPair&, const double*, const double*, std::int32_t, float,
                                                        double);

unsigned char* captureBuffer(int which) {
    static GuardedBuffer buffers[2] = {GuardedBuffer(kGuardBufferSize), GuardedBuffer(kGuardBufferSize)};
    return buffers[which].last(kGuardBufferSize);
}

std::string Written::text() const {
    std::string s;
    for (unsigned char c : bytes) {
        if (c == 0) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

Written dispatchText(VstInstance& plugin, VstInt32 opcode, VstInt32 index) {
    // captureWrite invokes this twice, so the plug-in handles the opcode twice; the answer kept is
    // the first.
    return captureWrite([&](unsigned char* buffer) { return plugin.dispatch(opcode, index, 0, buffer); });
}

void SignalSource::startRun() {
    static constexpr Kind kAll[] = {
        Kind::audio,    Kind::audio, Kind::quiet, Kind::silence, Kind::nearSilenceThreshold, Kind::nearShaperThreshold,
        Kind::subnormal};
    // Leaves out the kinds that lie below 1.18e-23: silence, nearShaperThreshold and subnormal.
    static constexpr Kind kLoud[] = {Kind::audio, Kind::audio, Kind::quiet, Kind::nearSilenceThreshold};
    auto pick = [&]() {
        return withSilence_ ? kAll[random_.below(sizeof kAll / sizeof kAll[0])]
                            : kLoud[random_.below(sizeof kLoud / sizeof kLoud[0])];
    };
    kindL_ = pick();
    kindR_ = random_.below(3) == 0 ? kindL_ : pick();
    sameSamples_ = random_.below(8) == 0;
    // The inner draw picks the bound: one time in four up to 8192, otherwise up to 600. Adding or
    // reordering draws changes the whole signal for a given seed.
    runLeft_ = 1 + static_cast<std::int32_t>(random_.below(random_.below(4) == 0 ? 8192 : 600));
}

// Values are formed in the sample's own type so that float runs hit the
// float neighbours of the thresholds and float subnormals.
template <typename Sample>
Sample SignalSource::sample(Kind kind) {
    const bool negative = (random_.next() & 1) != 0;
    Sample v = 0;
    switch (kind) {
        case Kind::audio: v = static_cast<Sample>(random_.unit()); break;
        case Kind::quiet:  // small but well above the silence threshold
            v = static_cast<Sample>(random_.unit() * 0x1p-40);
            if (v == 0) v = static_cast<Sample>(0x1p-60);
            break;
        // Returns at once because the sign is already applied; the final negation would turn -0.0
        // back into 0.0.
        case Kind::silence: v = negative ? static_cast<Sample>(-0.0) : static_cast<Sample>(0.0); return v;
        case Kind::nearSilenceThreshold:
        case Kind::nearShaperThreshold: {
            const Sample base = static_cast<Sample>(kind == Kind::nearSilenceThreshold ? 1.18e-23 : 1.18e-37);
            // A few units in the last place either side of the threshold.
            const int steps = static_cast<int>(random_.below(9)) - 4;
            if constexpr (sizeof(Sample) == 8) {
                std::uint64_t bits;
                std::memcpy(&bits, &base, sizeof bits);
                // Neighbouring bit patterns of positive finite values are neighbouring values. A
                // negative step wraps as unsigned, so -1 subtracts one.
                v = fromBits<std::uint64_t, double>(bits +
                                                    static_cast<std::uint64_t>(static_cast<std::int64_t>(steps)));
            } else {
                std::uint32_t bits;
                std::memcpy(&bits, &base, sizeof bits);
                v = fromBits<std::uint32_t, float>(bits + static_cast<std::uint32_t>(static_cast<std::int32_t>(steps)));
            }
            // Without silence, stay at or above the threshold.
            if (!withSilence_ && kind == Kind::nearSilenceThreshold && static_cast<double>(v) < 1.18e-23) {
                // Ten times the threshold, so rounding to float can't bring it back below.
                v = static_cast<Sample>(1.18e-22);
            }
            break;
        }
        case Kind::subnormal:
            if constexpr (sizeof(Sample) == 8) {
                // The mask keeps the 52 fraction bits and clears the exponent, making the value
                // subnormal; setting the lowest bit rules out zero.
                v = fromBits<std::uint64_t, double>((random_.next() & 0xFFFFFFFFFFFFFull) | 1u);
            } else {
                v = fromBits<std::uint32_t, float>((static_cast<std::uint32_t>(random_.next()) & 0x7FFFFFu) | 1u);
            }
            break;
    }
    return negative ? -v : v;
}

// Run state outlives the call, so splitting a signal into different block sizes yields the same
// samples. runLeft_ starts at 0, so the first frame begins a run.
void SignalSource::fill(double* left, double* right, std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i) {
        if (runLeft_-- <= 0) startRun();
        left[i] = sample<double>(kindL_);
        right[i] = sameSamples_ ? left[i] : sample<double>(kindR_);
    }
}

void SignalSource::fill(float* left, float* right, std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i) {
        if (runLeft_-- <= 0) startRun();
        left[i] = sample<float>(kindL_);
        // A copied sample takes no draws for the right channel.
        right[i] = sameSamples_ ? left[i] : sample<float>(kindR_);
    }
}

std::size_t heapInUse() {
#ifdef _WIN32
    std::size_t used = 0;
    _HEAPINFO entry;
    // A null _pentry starts the walk at the first heap entry.
    entry._pentry = nullptr;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) used += entry._size;
    }
    return used;
#else
    // mallinfo2 reports size_t counts, where mallinfo's int fields wrap on large heaps.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks and mapped large ones
#endif
}

}  // namespace conformance

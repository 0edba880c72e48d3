// The LV2 library driven by call sequences read from the input, through its
// one export as hosts reach it: instances made at any rate, ports connected
// to any of the host's buffers, to the other kind's memory or to null,
// cycles of any length within the buffers, any "Freq", activate, deactivate
// and cleanup in any order. Beyond "no crash", every answer is checked
// against what a host may rely on:
//  - instantiate answers an instance exactly at the rates the core accepts;
//  - a cycle with an audio port unconnected reads, writes and changes
//    nothing; a connected cycle writes its frames and nothing past them;
//  - a cycle is finite whenever "Freq" is a number and every input so far
//    was finite within +-1 (a huge finite input may overflow a few float
//    outputs: the design's filter recovers by itself).
//
// Input: a sequence of operations, each one selector byte followed by its
// arguments; a short input reads zeros past its end.

#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/sample_rate.h"
#include "fuzz_input.h"
#include "hosting/shared_library.h"

namespace {

using mavrel::fuzz::bitsOf;
using mavrel::fuzz::check;
using mavrel::fuzz::Reader;
using mavrel::hosting::SharedLibrary;

constexpr std::uint32_t kPorts = 5;  // in_l in_r out_l out_r freq
constexpr std::uint32_t kFreqPort = 4;
constexpr std::uint32_t kCapacity = 1024;
constexpr std::uint32_t kGuard = 4;
constexpr float kUntouched = -12345.0f;

const LV2_Descriptor& descriptor() {
    static std::unique_ptr<SharedLibrary> library;
    static const LV2_Descriptor* loaded = [] {
        std::string error;
        library = SharedLibrary::load(MAVREL_LV2_LIBRARY, error);
        if (!library) {
            std::fprintf(stderr, "cannot load %s: %s\n", MAVREL_LV2_LIBRARY, error.c_str());
            std::abort();
        }
        auto entry = library->function<const LV2_Descriptor* (*)(uint32_t)>("lv2_descriptor");
        check(entry != nullptr, "no lv2_descriptor export");
        check(entry(1) == nullptr, "a second descriptor");
        return entry(0);
    }();
    check(loaded != nullptr, "no descriptor 0");
    return *loaded;
}

class Session {
public:
    Session() {
        for (auto& b : buffers_) b.assign(kCapacity + kGuard, 0.0f);
        make(44100.0);
    }
    ~Session() {
        if (handle_ != nullptr) descriptor().cleanup(handle_);
    }

    void step(Reader& in) {
        switch (in.byte() % 8) {
            case 0: makeAt(in); break;
            case 1:
            case 2: connect(in); break;
            case 3: freq_ = static_cast<float>(in.value()); break;
            case 4:
            case 5: run(in); break;
            case 6:
                if (handle_ != nullptr) descriptor().activate(handle_);
                break;
            default:
                if (handle_ != nullptr) descriptor().deactivate(handle_);
                break;
        }
    }

private:
    void make(double rate) {
        if (handle_ != nullptr) descriptor().cleanup(handle_);
        handle_ = descriptor().instantiate(&descriptor(), rate, "/nonexistent/", nullptr);
        check((handle_ != nullptr) == mavrel::isAcceptedSampleRate(rate), "instantiate answer");
        for (auto& p : ports_) p = nullptr;
        onlySaneInput_ = true;
    }

    void makeAt(Reader& in) {
        static const double rates[] = {44100.0, 48000.0, 1.0,      8000.0, 192000.0, 0.0,
                                       -1.0,    NAN,     INFINITY, 1e-320, 5e-324,   0.5};
        const std::uint8_t kind = in.byte();
        make(kind < 200 ? rates[kind % 12] : static_cast<double>(in.rawFloat()));
    }

    // Audio ports to one of the four buffers (aliasing allowed), the "Freq"
    // port to the host's value or into an audio buffer, any port to null;
    // indices past the last port are the plug-in's to ignore.
    void connect(Reader& in) {
        if (handle_ == nullptr) return;
        const std::uint32_t port = in.byte() % (kPorts + 2);
        const std::uint8_t which = in.byte() % 6;
        float* target = which < 4 ? buffers_[which].data() : which == 4 ? &freq_ : nullptr;
        if (port < kFreqPort && which == 4) target = nullptr;  // an audio port needs a whole buffer
        descriptor().connect_port(handle_, port, target);
        if (port < kPorts) ports_[port] = target;
    }

    void run(Reader& in) {
        if (handle_ == nullptr) return;
        static const std::uint32_t sizes[] = {1, 2, 16, 64, 256, 512, 0, 33, 1024, 7};
        const std::uint32_t frames = sizes[in.byte() % 10];
        // A signal in every buffer (silence, a tone, tiny values), then a few
        // samples of any value at any place.
        const std::uint8_t pattern = in.byte();
        for (std::uint32_t b = 0; b < 4; ++b) {
            for (std::uint32_t i = 0; i < kCapacity; ++i) {
                buffers_[b][i] = pattern % 3 == 0   ? 0.0f
                                 : pattern % 3 == 1 ? 0.8f * std::sin(0.02f * static_cast<float>(i + 7 * b))
                                                    : 1e-39f;
            }
            for (std::uint32_t i = kCapacity; i < kCapacity + kGuard; ++i) buffers_[b][i] = kUntouched;
        }
        for (unsigned spikes = in.byte() % 4; spikes > 0; --spikes) {
            const std::uint32_t b = in.byte() % 4, i = in.word() % kCapacity;
            buffers_[b][i] = static_cast<float>(in.value());
        }
        bool saneInput = true;
        std::vector<float> before[4];
        for (int b = 0; b < 4; ++b) before[b] = buffers_[b];
        const bool audioConnected = ports_[0] && ports_[1] && ports_[2] && ports_[3];
        const float freqSeen = ports_[kFreqPort] != nullptr ? *ports_[kFreqPort] : 0.5f;
        if (audioConnected) {
            for (std::uint32_t c = 0; c < 2; ++c) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    if (!(std::fabs(ports_[c][i]) <= 1.0f)) saneInput = false;
                }
            }
        }
        descriptor().run(handle_, frames);
        for (int b = 0; b < 4; ++b) {
            const std::uint32_t from = audioConnected ? frames : 0;
            for (std::uint32_t i = from; i < kCapacity + kGuard; ++i) {
                check(bitsOf(buffers_[b][i]) == bitsOf(before[b][i]), "a cycle wrote where it may not");
            }
        }
        if (!audioConnected || frames == 0) return;
        onlySaneInput_ = onlySaneInput_ && saneInput;
        if (std::isnan(freqSeen) || !onlySaneInput_) return;
        for (std::uint32_t c = 2; c < 4; ++c) {
            for (std::uint32_t i = 0; i < frames; ++i) check(std::isfinite(ports_[c][i]), "output not finite");
        }
    }

    std::vector<float> buffers_[4];
    float freq_ = 0.5f;
    float* ports_[kPorts] = {};
    LV2_Handle handle_ = nullptr;
    bool onlySaneInput_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Session session;
    for (int steps = 0; !in.done() && steps < 500; ++steps) session.step(in);
    return 0;
}

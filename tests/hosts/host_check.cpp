// The reference side of the third-party host tests: writes the test signal,
// renders a file through the engine exactly as a fresh plug-in instance does,
// and compares two renders bit for bit.
//
//   host_check signal OUT.wav
//   host_check loud OUT.wav
//   host_check chunk FREQ
//   host_check render IN.wav OUT.wav FREQ [--warmup N] [--draws N]
//   host_check compare EXPECTED.wav ACTUAL.wav [FROM]
//
// loud writes 2 s of stereo whose every sample lies between 0.05 and 0.95 in
// magnitude: no sample is near silence, so the plug-in replaces none with
// noise, and its render is the same whatever its noise words (the test checks
// this with --draws), as for a host whose use of rand is unknown. chunk prints
// the plug-in's saved state for FREQ in hex, for hosts that keep it.
//
// render runs one StereoProcessor made in this fresh process, so its noise
// words are the first two draws of rand's default seed, as in any host
// process that never calls srand; --draws N makes N draws first, for a host
// whose instance is not the first it makes. --warmup N runs N frames of
// silence through it first (not written), as a host that runs the plug-in
// before it records does. compare checks channel counts, rates and lengths, then every
// sample's bits from frame FROM on, and prints the first difference.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/state_codec.h"
#include "engine/stereo_processor.h"
#include "tools/render/default_signal.h"

namespace {

constexpr int kBlock = 512;

struct Audio {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;  // interleaved
    std::int64_t frames() const { return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
};

bool readAudio(const char* path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "host_check: cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.samples.assign(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels), 0.0f);
    const sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames) {
        std::fprintf(stderr, "host_check: short read from %s\n", path);
        return false;
    }
    return true;
}

bool writeAudio(const char* path, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "host_check: cannot write %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    const sf_count_t put = sf_writef_float(file, audio.samples.data(), audio.frames());
    const bool ok = put == audio.frames() && sf_close(file) == 0;
    if (!ok) std::fprintf(stderr, "host_check: short write to %s\n", path);
    return ok;
}

int writeSignal(const char* out) {
    const std::vector<double> signal = mavrel::render::defaultSignal();
    Audio audio;
    audio.channels = mavrel::render::kDefaultSignalChannels;
    audio.rate = mavrel::render::kDefaultSignalRate;
    audio.samples.reserve(signal.size());
    for (double v : signal) audio.samples.push_back(static_cast<float>(v));
    return writeAudio(out, audio) ? 0 : 1;
}

int writeLoud(const char* out) {
    constexpr int kRate = 44100;
    constexpr int kFrames = 2 * kRate;
    constexpr double kTwoPi = 6.283185307179586;
    Audio audio;
    audio.channels = 2;
    audio.rate = kRate;
    audio.samples.reserve(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // A sweep from 50 Hz to 4.85 kHz above zero and a steady 331 Hz below it.
        audio.samples.push_back(static_cast<float>(0.5 + 0.45 * std::sin(kTwoPi * (50.0 * t + 1200.0 * t * t))));
        audio.samples.push_back(static_cast<float>(-0.5 - 0.45 * std::sin(kTwoPi * 331.0 * t)));
    }
    return writeAudio(out, audio) ? 0 : 1;
}

int printChunk(float freq) {
    for (unsigned char byte : mavrel::encodeChunk(mavrel::Settings{freq})) std::printf("%02x", byte);
    std::printf("\n");
    return 0;
}

int render(const char* in, const char* out, float freq, long warmup, long draws) {
    Audio audio;
    if (!readAudio(in, audio)) return 1;
    if (audio.channels != 2) {
        std::fprintf(stderr, "host_check: %s has %d channels, want 2\n", in, audio.channels);
        return 1;
    }
    for (long i = 0; i < draws; ++i) static_cast<void>(std::rand());
    mavrel::StereoProcessor processor;
    const double rate = static_cast<double>(audio.rate);
    std::vector<float> left(kBlock), right(kBlock);
    for (long done = 0; done < warmup;) {
        const int n = static_cast<int>(std::min<long>(kBlock, warmup - done));
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        processor.processFloat(left.data(), right.data(), left.data(), right.data(), n, {freq}, rate);
        done += n;
    }
    const std::int64_t frames = audio.frames();
    for (std::int64_t start = 0; start < frames; start += kBlock) {
        const int n = static_cast<int>(std::min<std::int64_t>(kBlock, frames - start));
        for (int i = 0; i < n; ++i) {
            left[i] = audio.samples[(start + i) * 2];
            right[i] = audio.samples[(start + i) * 2 + 1];
        }
        processor.processFloat(left.data(), right.data(), left.data(), right.data(), n, {freq}, rate);
        for (int i = 0; i < n; ++i) {
            audio.samples[(start + i) * 2] = left[i];
            audio.samples[(start + i) * 2 + 1] = right[i];
        }
    }
    return writeAudio(out, audio) ? 0 : 1;
}

std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

int compare(const char* expectedPath, const char* actualPath, long from) {
    Audio expected, actual;
    if (!readAudio(expectedPath, expected) || !readAudio(actualPath, actual)) return 1;
    if (expected.channels != actual.channels || expected.rate != actual.rate || expected.frames() != actual.frames()) {
        std::fprintf(stderr, "host_check: %s is %d ch, %d Hz, %lld frames; %s is %d ch, %d Hz, %lld frames\n",
                     expectedPath, expected.channels, expected.rate, static_cast<long long>(expected.frames()),
                     actualPath, actual.channels, actual.rate, static_cast<long long>(actual.frames()));
        return 1;
    }
    if (from > expected.frames()) {
        std::fprintf(stderr, "host_check: only %lld frames, nothing to compare from %ld\n",
                     static_cast<long long>(expected.frames()), from);
        return 1;
    }
    std::int64_t differing = 0, first = -1;
    for (std::size_t i = static_cast<std::size_t>(from) * expected.channels; i < expected.samples.size(); ++i) {
        if (bitsOf(expected.samples[i]) != bitsOf(actual.samples[i])) {
            if (first < 0) first = static_cast<std::int64_t>(i);
            ++differing;
        }
    }
    if (differing > 0) {
        const int c = expected.channels;
        std::fprintf(
            stderr, "host_check: %lld samples differ; first at frame %lld channel %d: %.9g (0x%08x) vs %.9g (0x%08x)\n",
            static_cast<long long>(differing), static_cast<long long>(first / c), static_cast<int>(first % c),
            expected.samples[first], bitsOf(expected.samples[first]), actual.samples[first],
            bitsOf(actual.samples[first]));
        return 1;
    }
    std::printf("host_check: %lld frames x %d channels identical from frame %ld\n",
                static_cast<long long>(expected.frames()), expected.channels, from);
    return 0;
}

// The warm-up a host gave: the smallest number of silent frames, up to
// maxWarmup, after which a fresh processor turns the input into exactly the
// host's output. Each candidate is dropped at its first differing sample, so
// a wrong one costs a few frames.
int align(const char* in, const char* actualPath, float freq, long maxWarmup) {
    Audio input, actual;
    if (!readAudio(in, input) || !readAudio(actualPath, actual)) return 1;
    if (input.channels != 2 || actual.channels != 2 || input.rate != actual.rate || input.frames() != actual.frames()) {
        std::fprintf(stderr, "host_check: %s and %s differ in channels, rate or length\n", in, actualPath);
        return 1;
    }
    const double rate = static_cast<double>(input.rate);
    const std::int64_t frames = input.frames();
    mavrel::StereoProcessor warm;
    const float zero = 0.0f;
    for (long warmup = 0; warmup <= maxWarmup; ++warmup) {
        mavrel::StereoProcessor p = warm;
        std::int64_t i = 0;
        for (; i < frames; ++i) {
            float l = input.samples[i * 2], r = input.samples[i * 2 + 1];
            p.processFloat(&l, &r, &l, &r, 1, {freq}, rate);
            if (bitsOf(l) != bitsOf(actual.samples[i * 2]) || bitsOf(r) != bitsOf(actual.samples[i * 2 + 1])) break;
        }
        if (i == frames) {
            std::printf("%ld\n", warmup);
            return 0;
        }
        float l = zero, r = zero;
        warm.processFloat(&l, &r, &l, &r, 1, {freq}, rate);
    }
    std::fprintf(stderr, "host_check: no warm-up of 0 to %ld silent frames turns %s into %s\n", maxWarmup, in,
                 actualPath);
    return 1;
}

bool parseLong(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && value >= 0;
}

int usage() {
    std::fputs(
        "usage: host_check signal OUT.wav\n"
        "       host_check loud OUT.wav\n"
        "       host_check chunk FREQ\n"
        "       host_check render IN.wav OUT.wav FREQ [--warmup N] [--draws N]\n"
        "       host_check compare EXPECTED.wav ACTUAL.wav [FROM]\n"
        "       host_check align IN.wav ACTUAL.wav FREQ MAX_WARMUP\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    long number = 0;
    if (command == "signal" && argc == 3) return writeSignal(argv[2]);
    if (command == "loud" && argc == 3) return writeLoud(argv[2]);
    if (command == "chunk" && argc == 3) {
        char* end = nullptr;
        const float freq = std::strtof(argv[2], &end);
        if (*end != '\0') return usage();
        return printChunk(freq);
    }
    if (command == "render" && argc >= 5) {
        char* end = nullptr;
        const float freq = std::strtof(argv[4], &end);
        if (*end != '\0') return usage();
        long warmup = 0, draws = 0;
        for (int i = 5; i < argc; i += 2) {
            const std::string option = argv[i];
            long* target = option == "--warmup" ? &warmup : option == "--draws" ? &draws : nullptr;
            if (target == nullptr || i + 1 >= argc || !parseLong(argv[i + 1], *target)) return usage();
        }
        return render(argv[2], argv[3], freq, warmup, draws);
    }
    if (command == "align" && argc == 6) {
        char* end = nullptr;
        const float freq = std::strtof(argv[4], &end);
        if (*end != '\0' || !parseLong(argv[5], number)) return usage();
        return align(argv[2], argv[3], freq, number);
    }
    if (command == "compare" && (argc == 4 || argc == 5)) {
        if (argc == 5 && !parseLong(argv[4], number)) return usage();
        return compare(argv[2], argv[3], number);
    }
    return usage();
}

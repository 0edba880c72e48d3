// mavrel-render's file input: any bytes, read through libsndfile as the tool
// reads them, then rendered through a pass-through host into a WAV file.
// Oracles: a refusal is one line; an accepted stream has a sane layout; every
// read stays within what was asked; integer samples come back within full
// scale; decoding the same bytes twice gives the same length; and the render
// hands the host, and writes, exactly the frames that were read.

#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/effect_host.h"
#include "tools/render/render.h"

namespace {

using namespace mavrel::render;

constexpr int kBlock = 192;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "render_input oracle failed: %s\n", what);
        std::abort();
    }
}

// Copies input to output, counting frames and checking each call's size.
class PassThroughHost : public EffectHost {
public:
    int fixedChannels() const override { return 0; }
    bool canProcessDouble() const override { return true; }
    bool start(double, int channels, int maxFrames, std::string&) override {
        channels_ = channels;
        maxFrames_ = maxFrames;
        return true;
    }
    void setParameter(std::uint32_t, float) override {}
    bool process(float* const* in, float* const* out, int frames, std::string& e) override {
        return copy(in, out, frames, e);
    }
    bool process(double* const* in, double* const* out, int frames, std::string& e) override {
        return copy(in, out, frames, e);
    }
    long long frames = 0;

private:
    template <typename T>
    bool copy(T* const* in, T* const* out, int n, std::string&) {
        check(n > 0 && n <= maxFrames_, "a processing call beyond the block size");
        for (int c = 0; c < channels_; ++c) {
            for (int i = 0; i < n; ++i) out[c][i] = in[c][i];
        }
        frames += n;
        return true;
    }
    int channels_ = 0;
    int maxFrames_ = 0;
};

std::string scratchDir;

// The bytes as an open, seekable descriptor, as the tool sees a file.
int descriptorOf(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("render-input", MFD_CLOEXEC);
    check(fd >= 0, "no memory file");
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        check(n > 0, "cannot fill the memory file");
        done += static_cast<std::size_t>(n);
    }
    check(lseek(fd, 0, SEEK_SET) == 0, "cannot rewind the memory file");
    return fd;
}

bool isInteger(Subtype s) { return s == Subtype::Pcm16 || s == Subtype::Pcm24 || s == Subtype::Pcm32; }

// Every frame of the source through the double-precision read; -1 on a read error.
long long readAll(AudioSource& source) {
    const StreamInfo& info = source.info();
    std::vector<double> buffer(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(info.channels));
    long long total = 0;
    for (;;) {
        const std::int64_t n = source.read(buffer.data(), kBlock);
        check(n >= -1 && n <= kBlock, "a read returned more frames than asked for");
        if (n <= 0) return n < 0 ? -1 : total;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) * static_cast<std::size_t>(info.channels); ++i) {
            if (isInteger(info.subtype)) {
                check(std::isfinite(buffer[i]) && std::fabs(buffer[i]) <= 1.0, "an integer sample beyond full scale");
            }
        }
        total += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/render-input-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "no scratch directory");
    scratchDir = pattern;
    std::atexit([] { rmdir(scratchDir.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (scratchDir.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
    std::string error;
    std::unique_ptr<AudioSource> first = openAudioDescriptor(descriptorOf(data, size), "'input'", error);
    if (!first) {
        check(!error.empty() && error.find('\n') == std::string::npos, "a refusal that is not one line");
        check(error.find("does not exist") == std::string::npos, "a refusal naming a cause that cannot be");
        return 0;
    }
    const StreamInfo info = first->info();
    check(info.channels >= 1 && info.sampleRate >= 1 && info.frames >= 0, "an accepted stream with no layout");
    const long long decoded = readAll(*first);
    first.reset();

    // The render reads the same bytes again, through the single-precision call.
    std::unique_ptr<AudioSource> second = openAudioDescriptor(descriptorOf(data, size), "'input'", error);
    check(second != nullptr, "the same bytes refused the second time");
    check(second->info().channels == info.channels && second->info().frames == info.frames,
          "the same bytes gave another layout");
    const std::string out = scratchDir + "/out.wav";
    AudioSink sink;
    if (!sink.open(out, info.channels, info.sampleRate, Subtype::Float, info.frames, error))
        return 0;  // WAV cannot hold it
    PassThroughHost host;
    RenderJob job;
    job.source = second.get();
    job.sink = &sink;
    job.host = &host;
    job.precision = Precision::Float;
    job.block = kBlock;
    RenderResult result;
    const bool rendered = renderAudio(job, result, error);
    check(rendered == (decoded >= 0), "the render and the first reading disagree about a read error");
    if (!rendered) return 0;
    check(result.frames == decoded, "the render read another number of frames than the first reading");
    check(host.frames == decoded, "the host was handed another number of frames than were read");
    // Levels count the finite samples apart from NaN and inf (a double beyond
    // float's range reads as inf through the single-precision call).
    const auto measured = [](const Levels& l) { return l.samples + l.nan + l.inf; };
    check(measured(result.in) == decoded * info.channels && measured(result.out) == measured(result.in),
          "levels measured over another number of samples");
    check(sink.commit(error), "the output could not be written");

    SF_INFO written{};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &written);
    check(file != nullptr, "the written output cannot be read back");
    check(written.channels == info.channels && written.frames == decoded,
          "the output's length or channel count differs from the input's");
    sf_close(file);
    unlink(out.c_str());
    return 0;
}

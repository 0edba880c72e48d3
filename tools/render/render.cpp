/*
 * Streams audio from a source through an effect host to a sink, in float or double as the job
 * asks. renderAudio picks the sample type and run does the loop: one interleaved buffer takes each
 * block from the source, is split into one array per channel for the host, then is refilled from
 * the host's output for the sink. Levels are taken from that buffer before and after the host. The
 * progress bar shares one flag with progressBarShown, and the format functions turn the levels
 * into text.
 */
#include "tools/render/render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <vector>

namespace mavrel::render {

namespace {

// Set once a bar is flushed and cleared once it is blanked; the type lets a signal handler read it
// while the loop writes it.
volatile std::sig_atomic_t barShown = 0;

// A bar on standard error, redrawn only when the shown percentage changes.
class ProgressBar {
public:
    // A total of zero or less disables the bar, since update divides by it.
    ProgressBar(bool enabled, std::int64_t total) : enabled_(enabled && total > 0), total_(total) {}
    void update(std::int64_t done) {
        if (!enabled_) return;
        // A file may hold more frames than its header said.
        const int percent = static_cast<int>(std::min<std::int64_t>(done, total_) * 100 / total_);
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        char bar[kWidth + 1];
        const int filled = percent * kWidth / 100;
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
        bar[kWidth] = '\0';
        // fprintf also counts the carriage return, hence the -1: 62 characters returned for a bar
        // 61 columns wide.
        drawn_ = std::max(drawn_, std::fprintf(stderr, "\rmavrel-render [%s] %3d%%", bar, percent) - 1);
        std::fflush(stderr);
        barShown = 1;
    }
    // Blanks the whole bar, so nothing of it is left beside what follows.
    void finish() {
        // A negative shown_ means that nothing was drawn, so an input that is empty or fails at
        // once prints no blanks.
        if (!enabled_ || shown_ < 0) return;
        std::fprintf(stderr, "\r%*s\r", drawn_, "");
        std::fflush(stderr);
        barShown = 0;
    }

private:
    bool enabled_;
    std::int64_t total_;
    int shown_ = -1;
    int drawn_ = 0;  // widest line drawn, without its carriage return
};

template <typename T>
void measure(Levels& levels, const T* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(samples[i]);
        const double a = std::fabs(v);
        if (std::isnan(v)) {
            ++levels.nan;
        } else if (std::isinf(v)) {
            ++levels.inf;
        } else {
            levels.peak = std::max(levels.peak, a);
            levels.sumSquares += v * v;
            ++levels.samples;
            if (a > 1.0) ++levels.overFullScale;
        }
    }
}

template <typename T>
bool run(const RenderJob& job, RenderResult& result, std::string& error) {
    const StreamInfo& info = job.source->info();
    const int fileChannels = info.channels;
    const int channels = job.host->fixedChannels() != 0 ? job.host->fixedChannels() : fileChannels;
    const std::size_t block = static_cast<std::size_t>(job.block);

    if (!job.host->start(static_cast<double>(info.sampleRate), channels, job.block, error)) return false;
    job.host->setParameters(job.parameters);

    std::vector<T> interleaved(block * static_cast<std::size_t>(fileChannels));
    std::vector<std::vector<T>> in(static_cast<std::size_t>(channels), std::vector<T>(block));
    std::vector<std::vector<T>> out(static_cast<std::size_t>(channels), std::vector<T>(block));
    std::vector<T*> inPtr, outPtr;
    for (auto& c : in) inPtr.push_back(c.data());
    for (auto& c : out) outPtr.push_back(c.data());

    ProgressBar progress(job.progress, info.frames);
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        const std::int64_t n = job.source->read(interleaved.data(), job.block);
        if (n < 0) {
            progress.finish();
            error = "cannot read the input: read error";
            return false;
        }
        if (n == 0) break;
        const std::size_t frames = static_cast<std::size_t>(n);
        // Measured before the split, so a mono signal copied to two channels counts once.
        measure(result.in, interleaved.data(), frames * static_cast<std::size_t>(fileChannels));
        for (std::size_t f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                // A mono file feeds the same signal to both sides of the pair.
                const int from = c < fileChannels ? c : fileChannels - 1;
                in[static_cast<std::size_t>(c)][f] = interleaved[f * fileChannels + static_cast<std::size_t>(from)];
            }
        }
        if (!job.host->process(inPtr.data(), outPtr.data(), static_cast<int>(frames), error)) {
            progress.finish();
            return false;
        }
        // Only the file's channels are copied back, so a mono file stays mono and the host's
        // second output is dropped; channels must therefore be at least fileChannels.
        for (std::size_t f = 0; f < frames; ++f) {
            for (int c = 0; c < fileChannels; ++c) {
                interleaved[f * fileChannels + static_cast<std::size_t>(c)] = out[static_cast<std::size_t>(c)][f];
            }
        }
        measure(result.out, interleaved.data(), frames * static_cast<std::size_t>(fileChannels));
        if (!job.sink->write(interleaved.data(), static_cast<int>(frames), error)) {
            progress.finish();
            return false;
        }
        result.frames += n;
        progress.update(result.frames);
        if (job.onBlock) job.onBlock(result.frames);
    }
    // Covers reading, processing, writing and the callbacks, but not the host's start.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    progress.finish();
    return true;
}

}  // namespace

bool progressBarShown() { return barShown != 0; }

bool renderAudio(const RenderJob& job, RenderResult& result, std::string& error) {
    result = RenderResult{};
    return job.precision == Precision::Double ? run<double>(job, result, error) : run<float>(job, result, error);
}

// NaN is tested first because it would fail the comparison with zero and reach the logarithm. For
// example, 0.5 gives 20 * log10(0.5) = -6.02.
std::string formatDb(double linear) {
    if (std::isnan(linear)) return "NaN";
    if (linear <= 0.0) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(linear));
    return text;
}

std::string formatLevels(const Levels& levels) {
    // With no finite samples the RMS is 0, shown as -inf dBFS. A sine of amplitude 0.5 has a mean
    // square of 0.125, so its RMS is 0.354 or -9.03 dBFS.
    const double rms = levels.samples > 0 ? std::sqrt(levels.sumSquares / static_cast<double>(levels.samples)) : 0.0;
    std::string text = "peak " + formatDb(levels.peak) + ", RMS " + formatDb(rms);
    if (levels.nan > 0 || levels.inf > 0) {
        text += ", " + std::to_string(levels.nan) + " NaN and " + std::to_string(levels.inf) + " inf samples";
    }
    return text;
}

}  // namespace mavrel::render

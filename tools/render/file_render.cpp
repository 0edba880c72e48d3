/*
 * Carries one render from input to finished output. The source is opened first, because its
 * channel count, rate and sample format decide whether the module kind fits and which precision
 * and output subtype apply by default. The sink and then the host follow, and renderFile owns all
 * three while the job only borrows pointers to them. Each failure returns early with its reason
 * and leaves the caller's RenderedFile untouched.
 */
#include "tools/render/file_render.h"

#include <unistd.h>

#include <cstdlib>

#include "tools/render/default_signal.h"

namespace mavrel::render {
namespace {

// Shorter renders finish before a bar would be worth drawing.
constexpr double kProgressMinSeconds = 5.0;

bool takesAnyCount(const FormatRow& row) { return row.channels == ChannelRule::AnyCount; }

}  // namespace

std::unique_ptr<EffectHost> openHost(const Options& options, const std::string& plugin, std::string& error) {
    const FormatRow& format = *options.format;
    if (format.open == nullptr) {
        error = std::string("--format ") + format.name + " is not available in this build (no " + format.label +
                " host support)";
        return nullptr;
    }
    if (!checkModulePath(plugin, format.kind, error)) return nullptr;
    // Reseeding on every call restarts the same rand() sequence for each file, whatever earlier
    // instances drew from it.
    if (options.seed) std::srand(*options.seed);
    return format.open(plugin, error);
}

bool renderFile(const Options& options, const std::string& plugin, const std::function<void(std::int64_t)>& onBlock,
                RenderedFile& done, std::string& error) {
    std::unique_ptr<AudioSource> source;
    if (options.input.empty()) {
        source = memorySource(defaultSignal(), kDefaultSignalChannels, kDefaultSignalRate, "built-in signal");
    } else {
        source = openAudioFile(options.input, error);
        if (!source) return false;
    }
    const StreamInfo& info = source->info();
    const FormatRow& format = *options.format;
    if (format.channels == ChannelRule::StereoPair && info.channels > 2) {
        error = std::string(format.noun) + " takes mono or stereo, '" + options.input + "' has " +
                std::to_string(info.channels) + " channels (--format " + formatNames(takesAnyCount, ", ", " or ") +
                " takes any count)";
        return false;
    }
    if (format.channels == ChannelRule::AnyCount && info.channels > kMaxAnyCountChannels) {
        error = "'" + options.input + "' has " + std::to_string(info.channels) + " channels; at most " +
                std::to_string(kMaxAnyCountChannels) + " are supported";
        return false;
    }
    // A precision given in the options wins; otherwise a Double input renders in double and any
    // other subtype in float.
    Precision precision =
        options.precision.value_or(info.subtype == Subtype::Double ? Precision::Double : Precision::Float);
    // For a row without a double-precision call even a Double input goes through as float, so the
    // canProcessDouble check below matters only for rows that have one.
    if (!format.doublePrecision) precision = Precision::Float;

    const Subtype subtype = options.subtype.value_or(info.subtype);
    AudioSink sink;
    if (!sink.open(options.output, info.channels, info.sampleRate, subtype, info.frames, error)) return false;
    std::unique_ptr<EffectHost> host = openHost(options, plugin, error);
    if (!host) return false;
    if (precision == Precision::Double && !host->canProcessDouble()) {
        if (!options.precision) {
            precision = Precision::Float;  // only the default asked for double
        } else {
            error = "the module at '" + plugin + "' has no double-precision processing; use --precision float";
            return false;
        }
    }

    RenderJob job;
    job.source = source.get();
    job.sink = &sink;
    job.host = host.get();
    job.precision = precision;
    job.block = options.block;
    job.parameters = options.parameters;
    // A caller with its own onBlock gets no bar, nor does a redirected standard error. At 44100 Hz
    // the input must exceed 220500 frames, so the built-in signal's 6 seconds (264600) qualify.
    job.progress =
        !onBlock && isatty(STDERR_FILENO) && static_cast<double>(info.frames) > kProgressMinSeconds * info.sampleRate;
    job.onBlock = onBlock;
    RenderResult result;
    if (!renderAudio(job, result, error)) return false;
    // Only a completed render reaches commit, and a failed commit fails the render, so done is
    // filled in after it.
    if (!sink.commit(error)) return false;
    done.input = options.input;
    done.output = options.output;
    done.plugin = plugin;
    done.formatName = format.label;
    done.info = info;
    done.precision = precision;
    done.subtype = subtype;
    done.result = result;
    return true;
}

}  // namespace mavrel::render

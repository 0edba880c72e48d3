// mavrel-render: processes audio files through a built Mavrel module, loaded
// by path through its entry as a host does, and draws its measured response.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "tools/render/audio_file.h"
#include "tools/render/default_signal.h"
#include "tools/render/effect_host.h"
#include "tools/render/options.h"
#include "tools/render/render.h"
#include "tools/render/response_chart.h"
#include "tools/render/temp_file.h"

namespace {

using namespace mavrel::render;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kMaxAuChannels = 64;
// Shorter renders finish before a bar would be worth drawing.
constexpr double kProgressMinSeconds = 5.0;

int fail(const std::string& message, int code = kExitFailure) {
    std::fprintf(stderr, "mavrel-render: %s\n", message.c_str());
    return code;
}

// Interrupted, or a fault (most likely in the loaded module): drop the
// unfinished outputs. Only async-signal-safe calls here; _exit rather than
// the default action, so a faulting module leaves no core file either.
void onSignal(int sig) {
    removePendingTempFiles();
    if (progressBarShown()) {
        const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
        (void)ignored;
    }
    static const char interrupted[] = "mavrel-render: interrupted\n";
    static const char crashed[] = "mavrel-render: crashed (a fault in the module?); unfinished output removed\n";
    const bool fault = sig != SIGINT && sig != SIGTERM && sig != SIGHUP;
    const ssize_t ignored = fault ? write(STDERR_FILENO, crashed, sizeof crashed - 1)
                                  : write(STDERR_FILENO, interrupted, sizeof interrupted - 1);
    (void)ignored;
    _exit(128 + sig);
}

// Set once main has finished on its own; until then, reaching the exit
// handlers means the module ended the process (exit or quick_exit).
bool finishedByMain = false;

void onExitThroughModule() {
    if (finishedByMain) return;
    removePendingTempFiles();
    if (progressBarShown()) std::fputc('\n', stderr);
    std::fputs("mavrel-render: the module ended the program while it was running; unfinished output removed\n",
               stderr);
    std::fflush(stderr);
    // Whatever status the module chose, the render did not finish.
    _exit(kExitFailure);
}

void installSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigaction(sig, &action, nullptr);
    }
    // A file-size limit or a reader that went away is a failed write, answered
    // with its own message, not a silent death.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    std::atexit(onExitThroughModule);
    std::at_quick_exit(onExitThroughModule);
}

std::unique_ptr<EffectHost> openHost(const Options& options, const std::string& plugin, std::string& error) {
    // The module's instances seed their noise from rand() when they are made.
    if (options.seed) std::srand(*options.seed);
    switch (options.format) {
        case PluginFormat::Vst: return openVstHost(plugin, error);
        case PluginFormat::Au: return openAuHost(plugin, error);
        case PluginFormat::Lv2: return openLv2Host(plugin, error);
        case PluginFormat::Clap: return openClapHost(plugin, error);
        case PluginFormat::Vst3: return openVst3Host(plugin, error);
    }
    return nullptr;
}

std::string defaultPlugin(PluginFormat format) {
    switch (format) {
        case PluginFormat::Vst: return defaultVstPlugin();
        case PluginFormat::Au: return defaultAuPlugin();
        case PluginFormat::Lv2: return defaultLv2Plugin();
        case PluginFormat::Clap: return defaultClapPlugin();
        case PluginFormat::Vst3: return defaultVst3Plugin();
    }
    return {};
}

// A bundle folder may be given with a trailing slash ("Mavrel.lv2/").
std::string baseName(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    const std::string trimmed = path.substr(0, end + 1);
    const std::size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Where the summary goes: standard output, unless the audio goes there
// ("-", or a name for standard output's own file, such as /dev/stdout).
FILE* messageStream(const Options& options) {
    if (options.output == "-") return stderr;
    struct stat named, out;
    const bool same = !options.output.empty() && stat(options.output.c_str(), &named) == 0 &&
                      fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev && named.st_ino == out.st_ino;
    return same ? stderr : stdout;
}

void printSummary(const Options& options, const StreamInfo& info, const std::string& plugin, const EffectHost& host,
                  Precision precision, const RenderResult& r) {
    FILE* out = messageStream(options);
    const double length = static_cast<double>(r.frames) / info.sampleRate;
    auto rms = [](const Levels& l) { return l.samples > 0 ? std::sqrt(l.sumSquares / l.samples) : 0.0; };
    std::fprintf(out, "mavrel-render: wrote %s\n", options.output == "-" ? "standard output" : options.output.c_str());
    const char* input = options.input.empty()  ? "built-in signal"
                        : options.input == "-" ? "standard input"
                                               : options.input.c_str();
    std::fprintf(out, "  input    %s, %d channel%s, %d Hz\n", input, info.channels, info.channels == 1 ? "" : "s",
                 info.sampleRate);
    std::fprintf(out, "  module   %s (%s), Freq %g, %s processing, %d-frame blocks\n", plugin.c_str(),
                 host.formatName(), static_cast<double>(options.freq),
                 precision == Precision::Double ? "double" : "float", options.block);
    std::fprintf(out, "  length   %.3f s (%lld frames)\n", length, static_cast<long long>(r.frames));
    std::fprintf(out, "  in       peak %s, RMS %s\n", formatDb(r.in.peak).c_str(), formatDb(rms(r.in)).c_str());
    std::fprintf(out, "  out      peak %s, RMS %s\n", formatDb(r.out.peak).c_str(), formatDb(rms(r.out)).c_str());
    if (r.seconds > 0.0 && r.frames > 0) {
        std::fprintf(out, "  time     %.3f s, %.1fx real time\n", r.seconds, length / r.seconds);
    } else {
        std::fprintf(out, "  time     %.3f s\n", r.seconds);
    }
}

int renderFile(const Options& options, const std::string& plugin) {
    std::string error;
    std::unique_ptr<AudioSource> source;
    if (options.input.empty()) {
        source = memorySource(defaultSignal(), kDefaultSignalChannels, kDefaultSignalRate, "built-in signal");
    } else {
        source = openAudioFile(options.input, error);
        if (!source) return fail(error);
    }
    const StreamInfo& info = source->info();
    // The plug-ins take a stereo pair (mono is doubled); the AU any count.
    const bool stereoPair = options.format != PluginFormat::Au;
    if (stereoPair && info.channels > 2) {
        return fail(std::string("the ") + formatLabel(options.format) + " plug-in takes mono or stereo, '" +
                    options.input + "' has " +
                    std::to_string(info.channels) + " channels (--format au takes any count)");
    }
    if (!stereoPair && info.channels > kMaxAuChannels) {
        return fail("'" + options.input + "' has " + std::to_string(info.channels) + " channels; at most " +
                    std::to_string(kMaxAuChannels) + " are supported");
    }
    Precision precision = options.precision.value_or(info.subtype == Subtype::Double ? Precision::Double
                                                                                       : Precision::Float);
    // The AU and LV2 plug-ins process single precision only.
    if (options.format == PluginFormat::Au || options.format == PluginFormat::Lv2) precision = Precision::Float;

    AudioSink sink;
    if (!sink.open(options.output, info.channels, info.sampleRate, options.subtype.value_or(info.subtype), error)) {
        return fail(error);
    }
    std::unique_ptr<EffectHost> host = openHost(options, plugin, error);
    if (!host) return fail(error);
    if (precision == Precision::Double && !host->canProcessDouble()) {
        if (!options.precision) {
            precision = Precision::Float;  // only the default asked for double
        } else {
            return fail("the module at '" + plugin + "' has no double-precision processing; use --precision float");
        }
    }

    RenderJob job;
    job.source = source.get();
    job.sink = &sink;
    job.host = host.get();
    job.precision = precision;
    job.block = options.block;
    job.freq = options.freq;
    job.progress = isatty(STDERR_FILENO) && info.frames > kProgressMinSeconds * info.sampleRate;
    RenderResult result;
    if (!renderAudio(job, result, error)) return fail(error);
    if (!sink.commit(error)) return fail(error);
    printSummary(options, info, plugin, *host, precision, result);
    return 0;
}

int plotChart(const Options& options, const std::string& plugin, TempFile& chartFile) {
    std::string error;
    ResponseChart chart;
    chart.source = baseName(plugin) + " (" + formatLabel(options.format) + ")";
    HostFactory factory = [&](std::string& e) { return openHost(options, plugin, e); };
    if (!measureResponse(factory, 44100.0, chartFreqValues(), options.block, chart, error)) return fail(error);
    if (!writeTextFile(chartFile, chartSvg(chart), error)) return fail(error);
    std::fprintf(messageStream(options), "mavrel-render: wrote chart %s (Freq 0.1 to 1.0, 20 Hz - 20 kHz, 44100 Hz)\n",
                 options.plot.c_str());
    return 0;
}

int run(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) return fail(error, kExitUsage);
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("mavrel-render %s\n", MAVREL_VERSION);
        return 0;
    }
    // Two of them naming one file would have the final rename destroy the
    // input or the other result.
    const std::pair<const char*, const std::string*> files[] = {
        {"INPUT", &options.input}, {"OUTPUT", &options.output}, {"the --plot chart", &options.plot}};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i + 1; j < 3; ++j) {
            if (!files[i].second->empty() && !files[j].second->empty() &&
                sameFile(*files[i].second, *files[j].second)) {
                return fail(std::string(files[i].first) + " and " + files[j].first + " are the same file", kExitUsage);
            }
        }
    }
    installSignalHandlers();

    std::string plugin = options.plugin;
    if (plugin.empty()) plugin = defaultPlugin(options.format);
    // A bare name would send the loader searching the library path; the
    // module is always the file named.
    if (!plugin.empty() && plugin.find('/') == std::string::npos) plugin = "./" + plugin;

    // Claim the chart's place first, so an unwritable path fails before any work.
    TempFile chartFile;
    if (!options.plot.empty() && !chartFile.create(options.plot, error)) return fail(error);

    if (!options.output.empty()) {
        const int rc = renderFile(options, plugin);
        if (rc != 0) return rc;
    }
    if (!options.plot.empty()) return plotChart(options, plugin, chartFile);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rc = run(argc, argv);
    finishedByMain = true;
    return rc;
}

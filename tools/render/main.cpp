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
#include "tools/render/batch.h"
#include "tools/render/effect_host.h"
#include "tools/render/file_render.h"
#include "tools/render/interruptions.h"
#include "tools/render/json_report.h"
#include "tools/render/options.h"
#include "tools/render/render.h"
#include "tools/render/response_chart.h"
#include "tools/render/temp_file.h"

namespace {

using namespace mavrel::render;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int fail(const std::string& message, int code = kExitFailure) {
    std::fprintf(stderr, "mavrel-render: %s\n", message.c_str());
    return code;
}

// A bundle folder may be given with a trailing slash ("Mavrel.lv2/").
std::string baseName(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    const std::string trimmed = path.substr(0, end + 1);
    const std::size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Where the summary goes: standard output, unless the audio or the JSON
// report goes there ("-", or a name for standard output's own file, such as
// /dev/stdout).
FILE* messageStream(const Options& options) {
    if (options.output == "-" || options.json == "-") return stderr;
    struct stat named, out;
    const bool same = !options.output.empty() && stat(options.output.c_str(), &named) == 0 &&
                      fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev && named.st_ino == out.st_ino;
    return same ? stderr : stdout;
}

void printSummary(const Options& options, const RenderedFile& file) {
    const StreamInfo& info = file.info;
    const RenderResult& r = file.result;
    const std::string& plugin = file.plugin;
    const Precision precision = file.precision;
    FILE* out = messageStream(options);
    const double length = static_cast<double>(r.frames) / info.sampleRate;
    std::fprintf(out, "mavrel-render: wrote %s\n", options.output == "-" ? "standard output" : options.output.c_str());
    const char* input = options.input.empty()  ? "built-in signal"
                        : options.input == "-" ? "standard input"
                                               : options.input.c_str();
    std::fprintf(out, "  input    %s, %d channel%s, %d Hz\n", input, info.channels, info.channels == 1 ? "" : "s",
                 info.sampleRate);
    std::fprintf(out, "  module   %s (%s), Freq %g, %s processing, %d-frame blocks\n", plugin.c_str(),
                 options.format->label, static_cast<double>(options.parameters[freqRow().id]),
                 precision == Precision::Double ? "double" : "float", options.block);
    std::fprintf(out, "  length   %.3f s (%lld frames)\n", length, static_cast<long long>(r.frames));
    std::fprintf(out, "  in       %s\n", formatLevels(r.in).c_str());
    std::fprintf(out, "  out      %s\n", formatLevels(r.out).c_str());
    if (r.seconds > 0.0 && r.frames > 0) {
        std::fprintf(out, "  time     %.3f s, %.1fx real time\n", r.seconds, length / r.seconds);
    } else {
        std::fprintf(out, "  time     %.3f s\n", r.seconds);
    }
}

// An integer file has no room for overs: what went past full scale was
// clipped, and a NaN or inf became some integer. As sox does, one line says so;
// the render itself stands.
void warnAboutIntegerOvers(const Options& options, Subtype subtype, const Levels& out) {
    const bool integer = subtype == Subtype::Pcm16 || subtype == Subtype::Pcm24 || subtype == Subtype::Pcm32;
    const std::int64_t nonFinite = out.nan + out.inf;
    if (!integer || (out.overFullScale == 0 && nonFinite == 0)) return;
    std::fprintf(stderr,
                 "mavrel-render: warning: %lld samples clipped and %lld not finite (NaN or inf) in %s, "
                 "written as %s; --subtype float keeps them\n",
                 static_cast<long long>(out.overFullScale), static_cast<long long>(nonFinite),
                 options.output == "-" ? "standard output" : ("'" + options.output + "'").c_str(),
                 subtypeName(subtype));
}

// The JSON report of the one file, to standard output or into its file.
bool writeReport(const std::string& line, TempFile& reportFile, std::string& error) {
    if (reportFile.fd() < 0) {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
        return true;
    }
    return writeTextFile(reportFile, line + "\n", error);
}

int renderOne(const Options& options, const std::string& plugin, TempFile& reportFile) {
    RenderedFile done;
    std::string error;
    if (!renderFile(options, plugin, nullptr, done, error)) {
        std::string ignored;
        if (!options.json.empty()) writeReport(jsonFailure(options.input, options.output, error), reportFile, ignored);
        return fail(error);
    }
    printSummary(options, done);
    warnAboutIntegerOvers(options, done.subtype, done.result.out);
    if (!options.json.empty() && !writeReport(jsonReport(options, done), reportFile, error)) return fail(error);
    return 0;
}

int plotChart(const Options& options, const std::string& plugin, TempFile& chartFile) {
    std::string error;
    ResponseChart chart;
    chart.source = baseName(plugin) + " (" + options.format->label + ")";
    HostFactory factory = [&](std::string& e) { return openHost(options, plugin, e); };
    if (!measureResponse(factory, 44100.0, options.parameters, chartFreqValues(), options.block, chart, error)) {
        return fail(error);
    }
    if (!writeTextFile(chartFile, chartSvg(chart), error)) return fail(error);
    std::fprintf(messageStream(options), "mavrel-render: wrote chart %s (Freq 0.1 to 1.0, 20 Hz - 20 kHz, 44100 Hz)\n",
                 options.plot.c_str());
    return 0;
}

struct NamedFile {
    const char* role;
    const std::string* name;
    int stream;  // the descriptor "-" stands for, -1 for none
};

// A standard stream counts as a file when it is a regular one (in.wav given
// as "- < in.wav").
bool streamFile(const NamedFile& file, struct stat& st) {
    return file.stream >= 0 && fstat(file.stream, &st) == 0 && S_ISREG(st.st_mode);
}

bool sameFileOrStream(const NamedFile& a, const NamedFile& b) {
    const bool aStream = *a.name == "-", bStream = *b.name == "-";
    if (!aStream && !bStream) return sameFile(*a.name, *b.name);
    struct stat sa, sb;
    const bool known = (aStream ? streamFile(a, sa) : stat(a.name->c_str(), &sa) == 0) &&
                       (bStream ? streamFile(b, sb) : stat(b.name->c_str(), &sb) == 0);
    return known && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
    std::string plugin = options.plugin;
    if (plugin.empty()) plugin = defaultModule(*options.format);
    // A bare name would send the loader searching the library path; the
    // module is always the file named.
    if (!plugin.empty() && plugin.find('/') == std::string::npos) plugin = "./" + plugin;
    if (!options.outputDir.empty()) {
        installInterruptionHandlers();
        return renderMany(options, plugin);
    }

    // Two of them naming one file would have the final rename destroy the
    // input or the other result; "-" is the standard stream's file.
    const std::string jsonFile = options.json == "-" ? std::string() : options.json;
    const NamedFile files[] = {{"INPUT", &options.input, STDIN_FILENO},
                               {"OUTPUT", &options.output, STDOUT_FILENO},
                               {"the --plot chart", &options.plot, -1},
                               {"the --json report", &jsonFile, -1}};
    constexpr std::size_t kFiles = sizeof files / sizeof files[0];
    for (std::size_t i = 0; i < kFiles; ++i) {
        for (std::size_t j = i + 1; j < kFiles; ++j) {
            if (!files[i].name->empty() && !files[j].name->empty() && sameFileOrStream(files[i], files[j])) {
                return fail(std::string(files[i].role) + " and " + files[j].role + " are the same file", kExitUsage);
            }
        }
    }
    // A directory is refused as such when the output is opened.
    struct stat outputStat;
    const bool outputIsDirectory = stat(options.output.c_str(), &outputStat) == 0 && S_ISDIR(outputStat.st_mode);
    if (!options.output.empty() && !outputIsDirectory && outputContainer(options.output) == 0) {
        return fail("cannot tell the output format from '" + options.output + "' (use a .wav, .aiff or .flac name)",
                    kExitUsage);
    }
    installInterruptionHandlers();

    // Claim the chart's and the report's places first, so an unwritable path
    // fails before any work.
    TempFile chartFile, reportFile;
    if (!options.plot.empty() && !chartFile.create(options.plot, error)) return fail(error);
    if (!jsonFile.empty() && !reportFile.create(jsonFile, error)) return fail(error);

    if (!options.output.empty()) {
        const int rc = renderOne(options, plugin, reportFile);
        if (rc != 0) return rc;
    }
    if (!options.plot.empty()) return plotChart(options, plugin, chartFile);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rc = run(argc, argv);
    markFinishedByMain();
    return rc;
}

#include "tools/render/options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mavrel::render {
namespace {

bool parseFreq(const std::string& text, float& value, std::string& error) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod accepts "nan" and "inf" (and overflows to inf); all are refused
    // here like any other value that is not a plain finite number. An
    // underflow is a value too small to matter, not an error.
    if (text.empty() || end != begin + text.size() || std::isspace(static_cast<unsigned char>(text[0]))) {
        error = "--freq needs a number, got '" + text + "'";
        return false;
    }
    if (!std::isfinite(v)) {
        error = "--freq must be a finite number, got '" + text + "'";
        return false;
    }
    if (v < 0.0 || v > 1.0) {
        error = "--freq must be between 0 and 1, got '" + text + "'";
        return false;
    }
    // "-0" is 0: the module gets the value a host's slider would send.
    value = static_cast<float>(v) + 0.0f;
    return true;
}

// Digits only: no sign, no blanks, no exponent, nothing after.
bool parseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    if (text.empty() || text.size() > 20) return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

bool endsWithSvg(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.size() <= 4) return false;  // ".svg" alone is a hidden file's name, not a chart's
    std::string ext = base.substr(base.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".svg";
}

template <typename T>
struct Named {
    const char* name;
    T value;
};

constexpr Named<PluginFormat> kFormats[] = {
    {"vst", PluginFormat::Vst}, {"au", PluginFormat::Au}, {"lv2", PluginFormat::Lv2}, {"clap", PluginFormat::Clap},
    {"vst3", PluginFormat::Vst3}};
constexpr Named<Precision> kPrecisions[] = {{"float", Precision::Float}, {"double", Precision::Double}};
constexpr Named<Subtype> kSubtypes[] = {
    {"pcm16", Subtype::Pcm16}, {"pcm24", Subtype::Pcm24}, {"pcm32", Subtype::Pcm32},
    {"float", Subtype::Float}, {"double", Subtype::Double},
};

// One of the table's names; else the message lists them all ("a, b or c").
template <typename T, std::size_t N>
bool parseNamed(const std::string& option, const std::string& text, const Named<T> (&table)[N], T& value,
                std::string& error) {
    for (const auto& entry : table) {
        if (text == entry.name) {
            value = entry.value;
            return true;
        }
    }
    error = option + " must be ";
    for (std::size_t i = 0; i < N; ++i) {
        error += table[i].name;
        if (i + 2 < N) error += ", ";
        else if (i + 2 == N) error += " or ";
    }
    error += ", got '" + text + "'";
    return false;
}

}  // namespace

const char* subtypeName(Subtype subtype) {
    for (const auto& entry : kSubtypes) {
        if (entry.value == subtype) return entry.name;
    }
    return "?";
}

const char* usageText() {
    return "Usage: mavrel-render [options] [INPUT] OUTPUT\n"
           "       mavrel-render [options] --plot CHART.svg [[INPUT] OUTPUT]\n"
           "\n"
           "Processes an audio file (WAV, AIFF or FLAC) through a built Mavrel module,\n"
           "loaded by path through its entry as a host does. Without INPUT it renders a\n"
           "built-in test signal (sweep, tones, noise bursts, silence; 6 s, stereo, 44.1 kHz).\n"
           "The output format follows OUTPUT's extension: .wav, .aif/.aiff or .flac.\n"
           "INPUT - reads standard input; OUTPUT - writes WAV to standard output.\n"
           "\n"
           "Options:\n"
           "  --freq F             the \"Freq\" parameter, 0 to 1 (default 0.5)\n"
           "  --format vst|au|lv2|clap|vst3\n"
           "                       module type (default vst)\n"
           "  --plugin PATH        module to load, for lv2 and vst3 the bundle folder (default:\n"
           "                       the one from this build)\n"           "  --block N            frames per processing call, 1 to 65536 (default 512)\n"
           "  --precision float|double\n"
           "                       processing call (default: double for 64-bit float\n"
           "                       input, float otherwise; AU and LV2 are float only)\n"
           "  --seed N             srand(N) before the instance is made, 0 to 4294967295\n"
           "  --subtype pcm16|pcm24|pcm32|float|double\n"
           "                       output sample format (default: the input's; float for\n"
           "                       the built-in signal)\n"
           "  --plot CHART.svg     measure the module's magnitude response for Freq 0.1,\n"
           "                       0.25, 0.5, 0.75 and 1.0 at 44.1 kHz and draw it as SVG\n"
           "  -h, --help           this text\n"
           "  --version            the tool's version\n";
}

const char* formatLabel(PluginFormat format) {
    switch (format) {
        case PluginFormat::Vst: return "VST";
        case PluginFormat::Au: return "AU";
        case PluginFormat::Lv2: return "LV2";
        case PluginFormat::Clap: return "CLAP";
        case PluginFormat::Vst3: return "VST3";
    }
    return "?";
}

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        const std::size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        static const char* const kValued[] = {"--freq", "--format", "--plugin", "--block",
                                              "--precision", "--seed", "--subtype", "--plot"};
        bool known = false;
        for (const char* k : kValued) known = known || name == k;
        if (!known) {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
        }

        if (name == "--freq") {
            if (!parseFreq(value, options.freq, error)) return false;
        } else if (name == "--format") {
            if (!parseNamed(name, value, kFormats, options.format, error)) return false;
        } else if (name == "--plugin") {
            if (value.empty()) {
                error = "--plugin needs a path";
                return false;
            }
            options.plugin = value;
        } else if (name == "--block") {
            unsigned long long v = 0;
            if (!parseUnsigned(value, kMaxBlock, v) || v < 1) {
                error = "--block must be a whole number from 1 to " + std::to_string(kMaxBlock) +
                        ", got '" + value + "'";
                return false;
            }
            options.block = static_cast<int>(v);
        } else if (name == "--precision") {
            Precision precision{};
            if (!parseNamed(name, value, kPrecisions, precision, error)) return false;
            options.precision = precision;
        } else if (name == "--seed") {
            unsigned long long v = 0;
            if (!parseUnsigned(value, 4294967295ull, v)) {
                error = "--seed must be a whole number from 0 to 4294967295, got '" + value + "'";
                return false;
            }
            options.seed = static_cast<std::uint32_t>(v);
        } else if (name == "--subtype") {
            Subtype subtype{};
            if (!parseNamed(name, value, kSubtypes, subtype, error)) return false;
            options.subtype = subtype;
        } else if (name == "--plot") {
            if (value.empty()) {
                error = "--plot needs a file name";
                return false;
            }
            // The chart replaces what it names: a name without the chart's
            // extension is most likely an audio file given in the wrong place.
            if (!endsWithSvg(value)) {
                error = "--plot needs a chart name ending in .svg, got '" + value + "'";
                return false;
            }
            options.plot = value;
        }
    }
    if (options.help || options.version) return true;

    if (positional.size() > 2) {
        error = "too many file names (expected [INPUT] OUTPUT)";
        return false;
    }
    if (positional.size() == 2) {
        options.input = positional[0];
        options.output = positional[1];
    } else if (positional.size() == 1) {
        options.output = positional[0];
    }
    for (const auto& p : positional) {
        if (p.empty()) {
            error = "empty file name";
            return false;
        }
    }
    if (options.format == PluginFormat::Au && options.precision == Precision::Double) {
        error = "the Audio Unit renders in single precision only; use --precision float";
        return false;
    }
    if (options.format == PluginFormat::Lv2 && options.precision == Precision::Double) {
        error = "the LV2 plug-in renders in single precision only; use --precision float";
        return false;
    }
    if (options.output.empty() && options.plot.empty()) {
        error = "no OUTPUT given (see --help)";
        return false;
    }
    return true;
}

}  // namespace mavrel::render

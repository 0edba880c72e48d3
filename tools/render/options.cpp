/*
 * Turns the command line into an Options and builds the --help text, both from one table of rows
 * that hold an option's name, placeholder, help and the function that applies its value.
 * parseOptions walks the arguments once: findOption picks the row, the row's function checks the
 * text and stores it, and what is left over collects as file names. Rules that span several
 * options run only after that walk, because options may come in any order. Failures return false
 * with a message in error, and Options may then be half filled. The table and the usage text are
 * built on first use and kept for the life of the process.
 */
#include "tools/render/options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "tools/render/audio_file.h"

namespace mavrel::render {
namespace {

// A value for the parameter `row`, named `what` in messages ("--freq",
// "--param Freq").
bool parseParameterValue(const ParameterInfo& row, const std::string& what, const std::string& text, float& value,
                         std::string& error) {
    // end must land on the last character, so "0.5x" fails because strtod stops at the x. strtod
    // also skips leading blanks without complaint, which is why the first character is tested
    // separately.
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod accepts "nan" and "inf" (and overflows to inf); all are refused
    // here like any other value that is not a plain finite number. An
    // underflow is a value too small to matter, not an error.
    if (text.empty() || end != begin + text.size() || std::isspace(static_cast<unsigned char>(text[0]))) {
        error = what + " needs a number, got '" + text + "'";
        return false;
    }
    if (!std::isfinite(v)) {
        error = what + " must be a finite number, got '" + text + "'";
        return false;
    }
    // The check is made in double, before narrowing: with a maximum of 1, "1.00000001" is refused
    // although it would round to 1.0f.
    if (v < static_cast<double>(row.minimum) || v > static_cast<double>(row.maximum)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g and %g", static_cast<double>(row.minimum),
                      static_cast<double>(row.maximum));
        error = what + " must be between " + range + ", got '" + text + "'";
        return false;
    }
    // "-0" is 0: the module gets the value a host's slider would send.
    value = static_cast<float>(v) + 0.0f;
    return true;
}

// NAME=VALUE, NAME a row's name ("Freq") or its symbol ("freq").
bool parseNamedParameter(const std::string& text, ParameterValues& values, std::string& error) {
    // Without an '=' eq is npos and name becomes the whole text. A bare "Freq" therefore still
    // finds its row and is told about NAME=VALUE, while an unknown name gets the list of
    // parameters.
    const std::size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    for (const ParameterInfo& row : kParameters) {
        if (name != row.name && name != row.symbol) continue;
        if (eq == std::string::npos) {
            error = "--param needs NAME=VALUE, got '" + text + "'";
            return false;
        }
        // The value goes straight into the row's slot, so when a parameter is given twice the
        // later one wins. Messages use the row's name even if the symbol was typed.
        return parseParameterValue(row, std::string("--param ") + row.name, text.substr(eq + 1), values[row.id], error);
    }
    std::string known;
    for (const ParameterInfo& row : kParameters) known += std::string(known.empty() ? "" : ", ") + row.name;
    error = "--param: no parameter '" + name + "' (there is " + known + ")";
    return false;
}

// "wav", "aiff", "aif" or "flac", as a name's extension would give.
bool parseExtension(const std::string& text, std::string& extension, std::string& error) {
    // The "x." prefix makes a file name out of the bare extension so that containerForPath can
    // judge it. The '/' test is needed because "a/b.wav" would otherwise be handed over as a path
    // that ends in .wav.
    if (text.empty() || text.find('/') != std::string::npos || containerForPath("x." + text) == 0) {
        error = "--extension must be wav, aif, aiff or flac, got '" + text + "'";
        return false;
    }
    extension = text;
    return true;
}

// Digits only: no sign, no blanks, no exponent, nothing after.
bool parseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text is refused at
    // once, even if it is only padded with zeros.
    if (text.empty() || text.size() > 20) return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests for overflow before it can happen. With max 4294967295 and v at 429496729, a next
        // digit 5 gives (max - 5) / 10 = 429496729 and passes, while 6 gives 429496728 and is
        // refused. max must be at least 9, or the unsigned subtraction could wrap.
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    // Written only on success; a refused text leaves the caller's value as it was.
    value = v;
    return true;
}

// Looks at the last path component only and ignores case: "out/a.SVG" passes, "out/.svg" does not.
bool endsWithSvg(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.size() <= 4) return false;  // ".svg" alone is a hidden file's name, not a chart's
    std::string ext = base.substr(base.size() - 4);
    // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
    // the cast for non-ASCII bytes.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".svg";
}

// Pairs a word of the command line with its value. parseNamed and joinedNames read the same
// arrays, so a new entry is at once accepted, listed in the error message and shown in the help.
template <typename T>
struct Named {
    const char* name;
    T value;
};

constexpr Named<Precision> kPrecisions[] = {{"float", Precision::Float}, {"double", Precision::Double}};
// Read in both directions: parseNamed maps word to value, subtypeName maps value to word. A
// Subtype without an entry here would print as "?". The order is the order shown to the user.
constexpr Named<Subtype> kSubtypes[] = {
    {"pcm16", Subtype::Pcm16}, {"pcm24", Subtype::Pcm24},   {"pcm32", Subtype::Pcm32},
    {"float", Subtype::Float}, {"double", Subtype::Double},
};

// The entries point at the rows formatRows() yields, and --format stores such a pointer in
// Options, so those rows must outlive both.
std::vector<Named<const FormatRow*>> formatNamesTable() {
    std::vector<Named<const FormatRow*>> names;
    for (const FormatRow& row : formatRows()) names.push_back({row.name, &row});
    return names;
}

// Works on any entry type with a name member. The last gap gets its own separator, so ", " and "
// or " give "pcm16, pcm24, pcm32, float or double", while "|" twice gives the help's form. An
// empty range gives an empty string.
template <typename T>
std::string joinedNames(const T* begin, const T* end, const char* separator, const char* last) {
    std::string text;
    for (const T* entry = begin; entry != end; ++entry) {
        if (entry != begin) text += entry + 1 == end ? last : separator;
        text += entry->name;
    }
    return text;
}

// One of the table's names; else the message lists them all ("a, b or c").
template <typename T>
bool parseNamed(const char* option, const std::string& text, const Named<T>* begin, const Named<T>* end, T& value,
                std::string& error) {
    // The match is exact and case-sensitive, and value is untouched when nothing matches.
    for (const Named<T>* entry = begin; entry != end; ++entry) {
        if (text == entry->name) {
            value = entry->value;
            return true;
        }
    }
    error = std::string(option) + " must be " + joinedNames(begin, end, ", ", " or ") + ", got '" + text + "'";
    return false;
}

// These two predicates select the formats that the help texts of --plugin and --precision name, so
// the texts follow the format table.
bool bundleFolder(const FormatRow& row) { return row.bundle; }
bool singlePrecisionOnly(const FormatRow& row) { return !row.doublePrecision; }

using Apply = std::function<bool(const std::string&, Options&, std::string&)>;

// A whole number from 1 to max into field.
Apply countFrom1(const char* option, unsigned long long max, int Options::*field) {
    // The returned function runs long after this call and keeps only the option pointer, so pass a
    // string literal. max must fit an int, because the result is narrowed to one.
    return [option, max, field](const std::string& v, Options& o, std::string& e) {
        unsigned long long n = 0;
        // Zero is a valid number to parseUnsigned and is refused here. That leaves 0 in
        // options.jobs free to mean that --jobs was not given, which parseOptions relies on.
        if (!parseUnsigned(v, max, n) || n < 1) {
            e = std::string(option) + " must be a whole number from 1 to " + std::to_string(max) + ", got '" + v + "'";
            return false;
        }
        o.*field = static_cast<int>(n);
        return true;
    };
}

// Any text but none into field.
Apply nonEmptyText(const char* refusal, std::string Options::*field) {
    // Empty text can arrive as "--plugin=" or as an empty argument. It is refused because an empty
    // field stands for an option that was not given: run() then picks the default module, and
    // parseOptions takes the single-file path.
    return [refusal, field](const std::string& v, Options& o, std::string& e) {
        if (v.empty()) {
            e = refusal;
            return false;
        }
        o.*field = v;
        return true;
    };
}

// Gives text such as "Freq (freq, 0 to 1, default 0.5)" for the help of --param, taken from the
// parameter table so that the limits shown are the ones parseParameterValue enforces.
std::string parameterList() {
    std::string text;
    for (const ParameterInfo& row : kParameters) {
        char range[96];
        std::snprintf(range, sizeof range, " (%s, %g to %g, default %g)", row.symbol, static_cast<double>(row.minimum),
                      static_cast<double>(row.maximum), static_cast<double>(row.defaultValue));
        text += std::string(text.empty() ? "" : ", ") + row.name + range;
    }
    return text;
}

// The third column does more than label the help: a row with an empty one is a flag and takes no
// value. The trailing true on --json marks its value as optional, so it is read only after an '='.
std::vector<OptionRow> makeOptionRows() {
    // Static because the --format function uses the table after this function has returned.
    static const std::vector<Named<const FormatRow*>> formats = formatNamesTable();
    const std::string precisions = joinedNames(std::begin(kPrecisions), std::end(kPrecisions), "|", "|");
    const std::string subtypes = joinedNames(std::begin(kSubtypes), std::end(kSubtypes), "|", "|");
    return {
        {"--freq", nullptr, "F", "the \"Freq\" parameter, 0 to 1 (default 0.5); short for --param Freq=F",
         [](const std::string& v, Options& o, std::string& e) {
             // The same slot that --param Freq writes, so whichever of the two comes last on the
             // command line decides.
             return parseParameterValue(freqRow(), "--freq", v, o.parameters[freqRow().id], e);
         }},
        {"--param", nullptr, "NAME=VALUE", "sets a parameter by its name or symbol: " + parameterList(),
         [](const std::string& v, Options& o, std::string& e) { return parseNamedParameter(v, o.parameters, e); }},
        {"--format", nullptr, formatNames(nullptr, "|", "|"),
         std::string("module type (default ") + Options{}.format->name + ")",
         [](const std::string& v, Options& o, std::string& e) {
             // A vector has no array bounds for std::end to give as a pointer, so the range is
             // spelled out from data().
             return parseNamed("--format", v, formats.data(), formats.data() + formats.size(), o.format, e);
         }},
        {"--plugin", nullptr, "PATH",
         "module to load, for " + formatNames(bundleFolder, ", ", " and ") +
             " the bundle folder (default: the one from this build)",
         nonEmptyText("--plugin needs a path", &Options::plugin)},
        {"--block", nullptr, "N", "frames per processing call, 1 to " + std::to_string(kMaxBlock) + " (default 512)",
         countFrom1("--block", kMaxBlock, &Options::block)},
        {"--precision", nullptr, precisions,
         "processing call (default: double for 64-bit float input, float otherwise; " +
             formatLabels(singlePrecisionOnly, ", ", " and ") + " are float only)",
         [](const std::string& v, Options& o, std::string& e) {
             Precision precision{};
             // Parsed into a local first, so the option is set only once the word has matched.
             if (!parseNamed("--precision", v, std::begin(kPrecisions), std::end(kPrecisions), precision, e)) {
                 return false;
             }
             o.precision = precision;
             return true;
         }},
        {"--seed", nullptr, "N", "srand(N) before the instance is made, 0 to 4294967295",
         [](const std::string& v, Options& o, std::string& e) {
             unsigned long long n = 0;
             // The limit is the largest std::uint32_t, so the cast below loses nothing. Unlike the
             // counts, 0 is a valid seed.
             if (!parseUnsigned(v, 4294967295ull, n)) {
                 e = "--seed must be a whole number from 0 to 4294967295, got '" + v + "'";
                 return false;
             }
             o.seed = static_cast<std::uint32_t>(n);
             return true;
         }},
        {"--subtype", nullptr, subtypes, "output sample format (default: the input's; float for the built-in signal)",
         [](const std::string& v, Options& o, std::string& e) {
             Subtype subtype{};
             if (!parseNamed("--subtype", v, std::begin(kSubtypes), std::end(kSubtypes), subtype, e)) return false;
             o.subtype = subtype;
             return true;
         }},
        {"--plot", nullptr, "CHART.svg",
         "measure the module's magnitude response for Freq 0.1, 0.25, 0.5, 0.75 and 1.0 at 44.1 kHz and draw it "
         "as SVG",
         [](const std::string& v, Options& o, std::string& e) {
             // endsWithSvg would refuse an empty name too; testing it first gives the clearer
             // message.
             if (v.empty()) {
                 e = "--plot needs a file name";
                 return false;
             }
             // The chart replaces what it names: a name without the chart's
             // extension is most likely an audio file given in the wrong place.
             if (!endsWithSvg(v)) {
                 e = "--plot needs a chart name ending in .svg, got '" + v + "'";
                 return false;
             }
             o.plot = v;
             return true;
         }},
        {"--output-dir", nullptr, "DIR",
         "render every file name given as an INPUT, each to DIR under its own name and format",
         nonEmptyText("--output-dir needs a folder", &Options::outputDir)},
        {"--suffix", nullptr, "TEXT", "with --output-dir: added to each output's name before its extension",
         [](const std::string& v, Options& o, std::string& e) {
             // A '/' would turn part of the output's name into a folder. An empty suffix is
             // accepted and counts as not given.
             if (v.find('/') != std::string::npos) {
                 e = "--suffix cannot hold a '/', got '" + v + "'";
                 return false;
             }
             o.suffix = v;
             return true;
         }},
        {"--extension", nullptr, "wav|aiff|flac", "with --output-dir: every output's type (default: each input's)",
         [](const std::string& v, Options& o, std::string& e) { return parseExtension(v, o.extension, e); }},
        {"--jobs", "-j", "N",
         "with --output-dir: files rendered at once, 1 to " + std::to_string(kMaxJobs) + " (default: one per core)",
         countFrom1("--jobs", kMaxJobs, &Options::jobs)},
        {"--json", nullptr, "[=FILE]",
         "one JSON object per file (input, output, module, parameters, block, precision, frames, rate, "
         "channels, levels in and out, time) on a line of its own, to standard output or FILE",
         [](const std::string& v, Options& o, std::string&) {
             // Both "--json" and "--json=" arrive as empty text and mean standard output. In
             // "--json out.json" the second word is not taken as the value; it becomes a file
             // name.
             o.json = v.empty() ? "-" : v;
             return true;
         },
         true},
        {"--help", "-h", "", "this text",
         [](const std::string&, Options& o, std::string&) {
             o.help = true;
             return true;
         }},
        {"--version", nullptr, "", "the tool's version",
         [](const std::string&, Options& o, std::string&) {
             o.version = true;
             return true;
         }},
    };
}

// The option an argument names, by name or alias ("--freq", "-h"), or by
// name before an '=' ("--freq=0.3", valued options only); null for none.
const OptionRow* findOption(const std::string& arg, std::string& inlineValue, bool& hasInline) {
    hasInline = false;
    // Whole names go first, over all rows; inlineValue is written only together with hasInline.
    for (const OptionRow& row : optionRows()) {
        if (arg == row.name || (row.alias != nullptr && arg == row.alias)) return &row;
    }
    const std::size_t eq = arg.find('=');
    // Only long names take an '=', so "-j=4" is an unknown option. The split is at the first '=',
    // so "--param=Freq=0.3" yields the value "Freq=0.3".
    if (arg.compare(0, 2, "--") != 0 || eq == std::string::npos) return nullptr;
    for (const OptionRow& row : optionRows()) {
        // Flags are left out, which makes "--help=x" an unknown option instead of silently
        // dropping the x.
        if ((!row.value.empty() || row.optionalValue) && arg.compare(0, eq, row.name) == 0 &&
            std::strlen(row.name) == eq) {
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
            return &row;
        }
    }
    return nullptr;
}

// Words of text in lines of at most width characters (a longer word alone).
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        // The 1 is the joining space. At width 57, a line of 50 characters still takes a word of 6
        // but not one of 7.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Each row prints through its wrapped help lines, so a row with an empty help text would not
// appear at all.
std::string makeUsageText() {
    constexpr std::size_t kHelpColumn = 23, kWidth = 80;
    std::string text =
        "Usage: mavrel-render [options] [INPUT] OUTPUT\n"
        "       mavrel-render [options] --plot CHART.svg [[INPUT] OUTPUT]\n"
        "       mavrel-render [options] INPUT... --output-dir DIR\n"
        "\n"
        "Processes an audio file (WAV, AIFF or FLAC) through a built Mavrel module,\n"
        "loaded by path through its entry as a host does. Without INPUT it renders a\n"
        "built-in test signal (sweep, tones, noise bursts, silence; 6 s, stereo, 44.1 kHz).\n"
        "The output format follows OUTPUT's extension: .wav, .aif/.aiff or .flac.\n"
        "INPUT - reads standard input; OUTPUT - writes WAV to standard output.\n"
        "With --output-dir, every file is rendered in parallel (--jobs), each\n"
        "exactly as it would be alone; a file that fails stops no other.\n"
        "\n"
        "Options:\n";
    for (const OptionRow& row : optionRows()) {
        std::string head = std::string("  ") + (row.alias != nullptr ? std::string(row.alias) + ", " : "") + row.name;
        // An optional value is joined directly, as in "--json[=FILE]", because a space would
        // suggest that the next argument is read.
        if (!row.value.empty()) head += (row.optionalValue ? "" : " ") + row.value;
        bool first = true;
        for (const std::string& line : wrapped(row.help, kWidth - kHelpColumn)) {
            // Two blanks must remain between head and help, so a head of up to 21 characters
            // shares the line. "  --param NAME=VALUE" has 20 and fits; "  --extension
            // wav|aiff|flac" has 27 and gets a line of its own.
            if (first && head.size() + 2 <= kHelpColumn) {
                text += head + std::string(kHelpColumn - head.size(), ' ') + line + "\n";
            } else {
                if (first) text += head + "\n";
                text += std::string(kHelpColumn, ' ') + line + "\n";
            }
            first = false;
        }
    }
    return text;
}

// Needs the final format and precision, so it runs after the whole command line is read;
// "--precision double" may come before the --format that rules it out.
bool checkPrecision(const Options& options, std::string& error) {
    const FormatRow& format = *options.format;
    if (!format.doublePrecision && options.precision == Precision::Double) {
        error = std::string(format.noun) + " renders in single precision only; use --precision float";
        return false;
    }
    return true;
}

// With --output-dir, every file name is an INPUT read from its own file.
bool checkManyInputs(const std::vector<std::string>& positional, Options& options, std::string& error) {
    if (!options.plot.empty()) {
        error = "--plot cannot be combined with --output-dir";
        return false;
    }
    if (positional.empty()) {
        error = "no INPUT given for --output-dir (see --help)";
        return false;
    }
    // An output here is named after its input, and "-" has no name to give. Empty names were
    // already refused by parseOptions.
    for (const auto& p : positional) {
        if (p == "-") {
            error = "standard input cannot be one of many inputs (name the files)";
            return false;
        }
    }
    // Only inputs is filled; input and output stay as they were, since run() hands this case to
    // renderMany before it looks at them.
    options.inputs = positional;
    return checkPrecision(options, error);
}

}  // namespace

// findOption returns pointers into this vector, which stay valid because it is built once and
// never changed.
const std::vector<OptionRow>& optionRows() {
    static const std::vector<OptionRow> rows = makeOptionRows();
    return rows;
}

const char* subtypeName(Subtype subtype) {
    for (const auto& entry : kSubtypes) {
        if (entry.value == subtype) return entry.name;
    }
    return "?";
}

// The string is static, so the returned pointer stays valid after the call.
const char* usageText() {
    static const std::string text = makeUsageText();
    return text.c_str();
}

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is a file name, the standard stream, and so is an empty argument, which is
        // refused further down. After "--" a name such as "-take.wav" is accepted as a file.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasInline = false;
        const OptionRow* row = findOption(arg, value, hasInline);
        if (row == nullptr) {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
        // The next argument is taken whatever it looks like, so "--freq -0.5" reaches the range
        // check instead of being read as an option.
        if (!row->value.empty() && !row->optionalValue && !hasInline) {
            if (i + 1 >= argc) {
                error = std::string(row->name) + " needs a value";
                return false;
            }
            // Advancing i keeps the loop from seeing the value again as a file name.
            value = argv[++i];
        }
        if (!row->apply(value, options, error)) return false;
    }
    // Returns before the file name rules, so --help works without an OUTPUT. An option that cannot
    // be parsed still fails, even after --help.
    if (options.help || options.version) return true;

    // An empty string later stands for a name that was not given, so an empty argument, such as an
    // unset shell variable in quotes, must not pass as one.
    for (const auto& p : positional) {
        if (p.empty()) {
            error = "empty file name";
            return false;
        }
    }
    if (!options.outputDir.empty()) return checkManyInputs(positional, options, error);
    // Finds the first option that has an effect only with --output-dir; otherwise it would be
    // ignored without a word.
    const char* manyOnly = !options.suffix.empty()      ? "--suffix"
                           : !options.extension.empty() ? "--extension"
                           : options.jobs != 0          ? "--jobs"
                                                        : nullptr;
    if (manyOnly != nullptr) {
        error = std::string(manyOnly) + " needs --output-dir";
        return false;
    }
    if (positional.size() > 2) {
        error = "too many file names (expected [INPUT] OUTPUT, or INPUT... with --output-dir)";
        return false;
    }
    // A single name is the OUTPUT, not the INPUT. The input then stays empty, which selects the
    // built-in signal.
    if (positional.size() == 2) {
        options.input = positional[0];
        options.output = positional[1];
    } else if (positional.size() == 1) {
        options.output = positional[0];
    }
    if (!checkPrecision(options, error)) return false;
    // Possible only now that the output is known; both on one stream would mix report text into
    // the audio data.
    if (options.json == "-" && options.output == "-") {
        error = "--json and the audio cannot both go to standard output (use --json=FILE)";
        return false;
    }
    // --plot alone is a complete request: run() skips the render and only draws the chart.
    if (options.output.empty() && options.plot.empty()) {
        error = "no OUTPUT given (see --help)";
        return false;
    }
    return true;
}

}  // namespace mavrel::render

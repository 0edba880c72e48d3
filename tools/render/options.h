#pragma once
// Command line of mavrel-render. Parsing is strict: every value must be
// complete and finite, so a typo never silently renders something else.
// Each option is declared once, as a row of optionRows(): its name, its
// value, its help and what it sets; the parser and the help text both read
// the rows, and the module kinds come from the format registry.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/formats.h"
#include "tools/render/parameter_values.h"

namespace mavrel::render {

enum class Precision { Float, Double };
enum class Subtype { Pcm16, Pcm24, Pcm32, Float, Double };

struct Options {
    ParameterValues parameters = defaultParameterValues();  // --param, --freq
    // --format: the kind's row of the registry (formats.h).
    const FormatRow* format = &defaultFormatRow();
    std::string plugin;  // empty: the module of this build
    int block = 512;
    std::optional<Precision> precision;  // empty: from the input's sample format
    std::optional<std::uint32_t> seed;
    std::optional<Subtype> subtype;  // empty: the input's
    std::string plot;                // chart path, empty for none
    std::string input;               // empty: the built-in signal
    std::string output;              // empty: no rendering (chart only)
    // Many inputs: with --output-dir every file name is an INPUT, and each
    // output is DIR/NAME (NAME's stem + suffix + its extension, or
    // --extension's).
    std::vector<std::string> inputs;
    std::string outputDir;
    std::string suffix;
    std::string extension;  // "wav", "aiff", "flac"...; empty: each input's own
    int jobs = 0;           // parallel renders; 0: one per core
    // --json: one JSON object per file, to standard output ("-") or a file;
    // empty for none.
    std::string json;
    bool help = false;
    bool version = false;
};

inline constexpr int kMaxBlock = 65536;

struct OptionRow {
    const char* name;   // "--freq"
    const char* alias;  // "-h", or null
    // What the help calls its value ("F", "vst|au|..."); empty for a flag.
    std::string value;
    std::string help;  // one paragraph, wrapped by the help text
    // Sets the option from its value (empty for a flag); false with a
    // one-line message.
    std::function<bool(const std::string& value, Options& options, std::string& error)> apply;
    // The value may be left out, and is then given only after '='
    // ("--json", "--json=FILE").
    bool optionalValue = false;
};

// Every option, in the order the help lists them.
const std::vector<OptionRow>& optionRows();

// False with a one-line message (no program name, no newline) on bad input.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

const char* usageText();
inline constexpr int kMaxJobs = 1024;
const char* subtypeName(Subtype subtype);

}  // namespace mavrel::render

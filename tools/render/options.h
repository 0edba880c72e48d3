#pragma once
// Command line of mavrel-render. Parsing is strict: every value must be
// complete and finite, so a typo never silently renders something else.

#include <cstdint>
#include <optional>
#include <string>

namespace mavrel::render {

enum class PluginFormat { Vst, Au, Lv2, Clap, Vst3 };
enum class Precision { Float, Double };
enum class Subtype { Pcm16, Pcm24, Pcm32, Float, Double };

struct Options {
    float freq = 0.5f;
    PluginFormat format = PluginFormat::Vst;
    std::string plugin;                  // empty: the module of this build
    int block = 512;
    std::optional<Precision> precision;  // empty: from the input's sample format
    std::optional<std::uint32_t> seed;
    std::optional<Subtype> subtype;      // empty: the input's
    std::string plot;                    // chart path, empty for none
    std::string input;                   // empty: the built-in signal
    std::string output;                  // empty: no rendering (chart only)
    bool help = false;
    bool version = false;
};

inline constexpr int kMaxBlock = 65536;

// False with a one-line message (no program name, no newline) on bad input.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

const char* usageText();
const char* subtypeName(Subtype subtype);
// "VST", "AU", "CLAP": how messages and the chart name a module kind.
const char* formatLabel(PluginFormat format);

}  // namespace mavrel::render

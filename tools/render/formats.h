#pragma once
// The module kinds mavrel-render hosts, one row each. The options, the help
// text and the checks (channels, precision) read everything they know of a
// kind from its row. A new kind takes three things and nothing else:
//   - its host file, tools/render/<kind>_effect_host.cpp: an EffectHost over
//     the kind's loader in hosting/, and the function that opens one;
//   - its row in formats.cpp, MAVREL_FORMAT_ROW, which declares that function;
//   - its mavrel_render_format call in tools/CMakeLists.txt: the host file,
//     the loader, the module of the build and, for a kind that is installed,
//     the installed module's suffix (INSTALLED).

#include <memory>
#include <string>
#include <vector>

namespace mavrel::render {

class EffectHost;

enum class ChannelRule {
    StereoPair,  // one call takes a stereo pair; a mono file feeds both sides
    AnyCount,    // one kernel per channel, up to kMaxAnyCountChannels
};

inline constexpr int kMaxAnyCountChannels = 64;

struct FormatRow {
    const char* name;   // the --format value: "vst"
    const char* label;  // in the summary and the chart: "VST"
    const char* noun;   // in messages: "the VST plug-in", "the Audio Unit"
    const char* kind;   // what --plugin names, in load errors: "VST plug-in", "LV2 bundle"
    bool bundle;        // --plugin names the bundle folder
    ChannelRule channels;
    bool doublePrecision;  // the module has a double-precision call
    // Loads the module at path and makes one instance; null with a one-line
    // reason. Null itself when this build has no loader for the kind.
    std::unique_ptr<EffectHost> (*open)(const std::string& path, std::string& error);
    // The module of this build, by its place relative to the program's own
    // folder; empty when the build has none.
    const char* defaultPath;
    // Where an installed renderer finds the installed module, relative to its
    // own folder (':'-separated, one place per install layout); empty for none.
    const char* installedPaths;
};

// Every row, in the order the help lists them; the first is --format's
// default.
const std::vector<FormatRow>& formatRows();
const FormatRow& defaultFormatRow();
// The row of a --format name ("vst"); null for none.
const FormatRow* findFormatRow(const std::string& name);

// The module --plugin defaults to: the one installed beside this program when
// there is one, else the one of this build.
std::string defaultModule(const FormatRow& row);

// "vst, au, lv2, clap or vst3" style lists of the names or labels of the rows
// that pass keep.
std::string formatNames(bool (*keep)(const FormatRow&), const char* separator, const char* last);
std::string formatLabels(bool (*keep)(const FormatRow&), const char* separator, const char* last);

}  // namespace mavrel::render

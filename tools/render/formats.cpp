#include "tools/render/formats.h"

#include "tools/render/effect_host.h"

// One kind's row: KIND is the name its mavrel_render_format call in
// tools/CMakeLists.txt gives it (VST), open the function its host file
// defines, then the row's fields from name to doublePrecision. That call's
// definitions give the rest: whether the build has the loader
// (MAVREL_HAVE_<KIND>_HOSTING, 1 or 0: without it the host file is not
// compiled and the row has no open), the module it made
// (MAVREL_DEFAULT_<KIND>_PLUGIN, relative to the program's folder, "" for
// none) and where the installed module lies (MAVREL_INSTALLED_<KIND>_PLUGINS,
// "" when the kind is not installed).
#define MAVREL_FORMAT_ROW(KIND, open, ...)                                                               \
    FormatRow {                                                                                          \
        __VA_ARGS__, MAVREL_OPEN_IF(MAVREL_HAVE_##KIND##_HOSTING, open), MAVREL_DEFAULT_##KIND##_PLUGIN, \
            MAVREL_INSTALLED_##KIND##_PLUGINS                                                            \
    }
#define MAVREL_OPEN_IF(have, open) MAVREL_OPEN_IF_(have, open)
#define MAVREL_OPEN_IF_(have, open) MAVREL_OPEN_IF_##have(open)
// The host's function is declared where the row takes it, so no header lists
// the hosts and a kind without its loader names none.
#define MAVREL_OPEN_IF_1(open)                                              \
    [](const std::string& path, std::string& error) {                       \
        std::unique_ptr<EffectHost> open(const std::string&, std::string&); \
        return open(path, error);                                           \
    }
#define MAVREL_OPEN_IF_0(open) nullptr

namespace mavrel::render {

const std::vector<FormatRow>& formatRows() {
    static const std::vector<FormatRow> rows = {
        MAVREL_FORMAT_ROW(VST, openVstHost, "vst", "VST", "the VST plug-in", "VST plug-in", false,
                          ChannelRule::StereoPair, true),
        MAVREL_FORMAT_ROW(AU, openAuHost, "au", "AU", "the Audio Unit", "Audio Unit module", false,
                          ChannelRule::AnyCount, false),
        MAVREL_FORMAT_ROW(LV2, openLv2Host, "lv2", "LV2", "the LV2 plug-in", "LV2 bundle", true,
                          ChannelRule::StereoPair, false),
        MAVREL_FORMAT_ROW(CLAP, openClapHost, "clap", "CLAP", "the CLAP plug-in", "CLAP plug-in", false,
                          ChannelRule::StereoPair, true),
        MAVREL_FORMAT_ROW(VST3, openVst3Host, "vst3", "VST3", "the VST3 plug-in", "VST3 plug-in", true,
                          ChannelRule::StereoPair, true),
    };
    return rows;
}

const FormatRow& defaultFormatRow() { return formatRows().front(); }

const FormatRow* findFormatRow(const std::string& name) {
    for (const FormatRow& row : formatRows()) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

std::string defaultModule(const FormatRow& row) {
    if (std::string installed = moduleBesideProgram(row.installedPaths); !installed.empty()) return installed;
    if (*row.defaultPath == '\0') return {};
    std::string built = moduleBesideProgram(row.defaultPath);
    return built.empty() ? programFolder() + row.defaultPath : built;
}

namespace {

std::string joined(bool (*keep)(const FormatRow&), const char* FormatRow::*field, const char* separator,
                   const char* last) {
    std::vector<const char*> parts;
    for (const FormatRow& row : formatRows()) {
        if (keep == nullptr || keep(row)) parts.push_back(row.*field);
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? last : separator;
        text += parts[i];
    }
    return text;
}

}  // namespace

std::string formatNames(bool (*keep)(const FormatRow&), const char* separator, const char* last) {
    return joined(keep, &FormatRow::name, separator, last);
}

std::string formatLabels(bool (*keep)(const FormatRow&), const char* separator, const char* last) {
    return joined(keep, &FormatRow::label, separator, last);
}

}  // namespace mavrel::render

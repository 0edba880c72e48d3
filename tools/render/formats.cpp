#include "tools/render/formats.h"

#include "tools/render/effect_host.h"

// The build gives, for each kind, whether it has the loader
// (MAVREL_HAVE_<KIND>_HOSTING, 1 or 0: without it the host is not compiled and
// the row has none) and the module it made (MAVREL_DEFAULT_<KIND>_PLUGIN,
// relative to the program's folder, "" for none); see tools/CMakeLists.txt. Install rules give where the installed
// modules lie (MAVREL_INSTALLED_<KIND>_PLUGINS, see cmake/Install.cmake).
#define MAVREL_HOST_IF(have, open) MAVREL_HOST_IF_(have, open)
#define MAVREL_HOST_IF_(have, open) MAVREL_HOST_IF_##have(open)
#define MAVREL_HOST_IF_1(open) open
#define MAVREL_HOST_IF_0(open) nullptr

namespace mavrel::render {

const std::vector<FormatRow>& formatRows() {
    static const std::vector<FormatRow> rows = {
        {"vst", "VST", "the VST plug-in", "VST plug-in", false, ChannelRule::StereoPair, true,
         MAVREL_HOST_IF(MAVREL_HAVE_VST_HOSTING, openVstHost), MAVREL_DEFAULT_VST_PLUGIN, MAVREL_INSTALLED_VST_PLUGINS},
        {"au", "AU", "the Audio Unit", "Audio Unit module", false, ChannelRule::AnyCount, false,
         MAVREL_HOST_IF(MAVREL_HAVE_AU_HOSTING, openAuHost), MAVREL_DEFAULT_AU_PLUGIN, MAVREL_INSTALLED_AU_PLUGINS},
        {"lv2", "LV2", "the LV2 plug-in", "LV2 bundle", true, ChannelRule::StereoPair, false,
         MAVREL_HOST_IF(MAVREL_HAVE_LV2_HOSTING, openLv2Host), MAVREL_DEFAULT_LV2_PLUGIN, MAVREL_INSTALLED_LV2_PLUGINS},
        {"clap", "CLAP", "the CLAP plug-in", "CLAP plug-in", false, ChannelRule::StereoPair, true,
         MAVREL_HOST_IF(MAVREL_HAVE_CLAP_HOSTING, openClapHost), MAVREL_DEFAULT_CLAP_PLUGIN,
         MAVREL_INSTALLED_CLAP_PLUGINS},
        {"vst3", "VST3", "the VST3 plug-in", "VST3 plug-in", true, ChannelRule::StereoPair, true,
         MAVREL_HOST_IF(MAVREL_HAVE_VST3_HOSTING, openVst3Host), MAVREL_DEFAULT_VST3_PLUGIN,
         MAVREL_INSTALLED_VST3_PLUGINS},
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

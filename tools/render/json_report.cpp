/*
 * Turns a finished or failed render into one line of JSON. Parameter values pass through a
 * float-to-shortest-decimal step and level sums become RMS figures before they enter the object.
 * The ordered JSON type keeps keys in the order they are inserted, so parameters follow the table
 * and the report's fields follow the list below.
 */
#include "tools/render/json_report.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace mavrel::render {
namespace {

// The shortest decimal that reads back as the float (0.3, not
// 0.30000001192092896), so a script compares with the value it gave.
double shortestDecimal(float value) {
    char text[32];
    // to_chars writes no terminator, so one byte is held back for the '\0' that strtod needs.
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

nlohmann::ordered_json levels(const Levels& l) {
    // With no samples counted the division would be 0/0, a NaN that the library writes as null, so
    // 0.0 stands in. A sum of 2.0 over 8 samples gives sqrt(0.25) = 0.5.
    const double rms = l.samples > 0 ? std::sqrt(l.sumSquares / static_cast<double>(l.samples)) : 0.0;
    return {{"peak", l.peak}, {"rms", rms}, {"clipped", l.overFullScale}, {"nonFinite", l.nan + l.inf}};
}

}  // namespace

std::string jsonReport(const Options& options, const RenderedFile& file) {
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    for (const ParameterInfo& row : kParameters) parameters[row.name] = shortestDecimal(options.parameters[row.id]);
    nlohmann::ordered_json report = {
        {"input", file.input.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(file.input)},
        {"output", file.output},
        {"module", file.plugin},
        {"format", file.formatName},
        {"parameters", parameters},
        {"freq", shortestDecimal(options.parameters[freqRow().id])},
        {"block", options.block},
        {"precision", file.precision == Precision::Double ? "double" : "float"},
        {"subtype", subtypeName(file.subtype)},
        {"frames", file.result.frames},
        {"rate", file.info.sampleRate},
        {"channels", file.info.channels},
        {"in", levels(file.result.in)},
        {"out", levels(file.result.out)},
        {"seconds", file.result.seconds},
    };
    // Names that are not UTF-8 are kept, their odd bytes replaced, rather than
    // lose the line.
    return report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string jsonFailure(const std::string& input, const std::string& output, const std::string& error) {
    const nlohmann::ordered_json report = {{"input", input}, {"output", output}, {"error", error}};
    // The library's default handler throws on invalid UTF-8; replacing the bytes keeps an odd file
    // name from hiding the error being reported.
    return report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace mavrel::render

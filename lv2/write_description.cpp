// Build tool: writes the plug-in's Turtle description from its template (the
// identity already filled in by CMake), putting one control port per row of
// the core's parameter table where the template says %CONTROL_PORTS%, so the
// ports an LV2 host reads are the table's and nothing else's.
//
//   mavrel_lv2_write_description TEMPLATE OUTPUT

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/parameters.h"
#include "lv2/ports.h"

namespace {

// A Turtle decimal: the shortest text that reads back as the same float,
// always with a fraction so it is a decimal rather than an integer literal.
std::string decimal(float value) {
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::stof(text) == value) break;
    }
    std::string out = text;
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string controlPorts() {
    std::ostringstream out;
    unsigned index = mavrel::lv2::kFirstControlPort;
    for (const mavrel::ParameterInfo& row : mavrel::kParameters) {
        out << " , [\n"
            << "        a lv2:ControlPort , lv2:InputPort ;\n"
            << "        lv2:index " << index++ << " ;\n"
            << "        lv2:symbol \"" << row.symbol << "\" ;\n"
            << "        lv2:name \"" << row.name << "\" ;\n"
            << "        lv2:default " << decimal(row.defaultValue) << " ;\n"
            << "        lv2:minimum " << decimal(row.minimum) << " ;\n"
            << "        lv2:maximum " << decimal(row.maximum) << "\n"
            << "    ]";
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    std::string turtle = text.str();
    const std::string marker = "%CONTROL_PORTS%";
    const std::size_t at = turtle.find(marker);
    if (!in || at == std::string::npos) {
        std::fprintf(stderr, "%s: no %s in %s\n", argv[0], marker.c_str(), argv[1]);
        return 1;
    }
    turtle.replace(at, marker.size(), controlPorts());
    std::ofstream out(argv[2], std::ios::binary);
    out << turtle;
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}

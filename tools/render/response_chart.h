#pragma once
// The effect's magnitude response, measured from what a loaded module outputs
// (steady sine tones, one DFT bin each once the output has settled) and drawn
// as a self-contained SVG chart.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/effect_host.h"
#include "tools/render/temp_file.h"

namespace mavrel::render {

struct ResponseCurve {
    float freq = 0.0f;
    std::vector<double> hz;  // measured tone frequencies, rising
    std::vector<double> db;  // output over input amplitude, in dB
};

struct ResponseChart {
    double sampleRate = 44100.0;
    std::string source;  // "Mavrel.so (VST)"
    std::vector<ResponseCurve> curves;
};

using HostFactory = std::function<std::unique_ptr<EffectHost>(std::string& error)>;

inline const std::vector<float>& chartFreqValues() {
    static const std::vector<float> values = {0.1f, 0.25f, 0.5f, 0.75f, 1.0f};
    return values;
}

// One fresh instance per curve, given every parameter of `parameters` but
// "Freq", which is the curve's; tones log-spaced from 20 Hz to 20 kHz.
bool measureResponse(const HostFactory& makeHost, double sampleRate, const ParameterValues& parameters,
                     const std::vector<float>& freqValues, int block, ResponseChart& chart, std::string& error);

std::string chartSvg(const ResponseChart& chart);

// Writes text into a created temporary and renames it into place.
bool writeTextFile(TempFile& temp, const std::string& text, std::string& error);

}  // namespace mavrel::render

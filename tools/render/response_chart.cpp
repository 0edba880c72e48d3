/*
 * Measures an effect's gain at tones from 20 Hz to 20 kHz, draws the curves as SVG text and writes
 * text to a file. measureResponse makes a host for each freq value and hands it to measureTone
 * tone by tone; each gain becomes a point in the ResponseChart that chartSvg reads. One host plays
 * all tones of a curve, so its state carries over from one to the next and the settling test in
 * measureTone has to absorb it. chartSvg touches no file; writeTextFile needs a TempFile already
 * created.
 */
#include "tools/render/response_chart.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mavrel::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLowHz = 20.0;
constexpr double kHighHz = 20000.0;
constexpr int kPointsPerOctave = 10;
// -20 dBFS: small enough that the level-dependent shaper term stays far below
// what the chart can show, so the curves are the small-signal response.
constexpr double kToneAmplitude = 0.1;
constexpr int kMinWindow = 4096;
constexpr int kMaxWindows = 64;

// The window holds a whole number of cycles, so the bin of the tone is exact:
// no leakage from the tone's own harmonics or from DC.
struct Tone {
    int cycles;
    int window;
    double hz;
};

Tone toneNear(double hz, double rate) {
    Tone t;
    // Rounding the cycles up keeps the window at 4096 samples or more, and hz is then recomputed
    // from the rounded window. For 1000 Hz at 44100: 92.88 becomes 93 cycles, 4101.3 becomes 4101
    // samples, and the tone really played is 1000.07 Hz.
    t.cycles = std::max(1, static_cast<int>(std::ceil(kMinWindow * hz / rate)));
    t.window = static_cast<int>(std::lround(t.cycles * rate / hz));
    t.hz = t.cycles * rate / t.window;
    return t;
}

// Plays the same window over and over without resetting the host, and correlates the output with a
// cosine and a sine of the tone. Both are needed because the effect may shift the phase; the root
// of the two squares does not depend on it. False comes only from a failed process call.
template <typename T>
bool measureTone(EffectHost& host, const Tone& tone, int channels, int block, double& gain, std::string& error) {
    const std::size_t n = static_cast<std::size_t>(tone.window);
    std::vector<double> wave(n), cosTable(n), sinTable(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Sample n would have the phase of sample 0 again, so repeated windows join into one
        // unbroken sine.
        const double phase = 2.0 * kPi * static_cast<double>(tone.cycles) * static_cast<double>(i) / tone.window;
        wave[i] = kToneAmplitude * std::sin(phase);
        cosTable[i] = std::cos(phase);
        sinTable[i] = std::sin(phase);
    }
    std::vector<std::vector<T>> in(static_cast<std::size_t>(channels), std::vector<T>(static_cast<std::size_t>(block)));
    std::vector<std::vector<T>> out(static_cast<std::size_t>(channels),
                                    std::vector<T>(static_cast<std::size_t>(block)));
    std::vector<T*> inPtr, outPtr;
    for (auto& c : in) inPtr.push_back(c.data());
    for (auto& c : out) outPtr.push_back(c.data());

    double previous = -1.0;
    for (int w = 0; w < kMaxWindows; ++w) {
        double re = 0.0, im = 0.0;
        for (std::size_t pos = 0; pos < n;) {
            const std::size_t frames = std::min(n - pos, static_cast<std::size_t>(block));
            for (auto& c : in) {
                for (std::size_t i = 0; i < frames; ++i) c[i] = static_cast<T>(wave[pos + i]);
            }
            if (!host.process(inPtr.data(), outPtr.data(), static_cast<int>(frames), error)) return false;
            for (std::size_t i = 0; i < frames; ++i) {
                const double y = static_cast<double>(out[0][i]);
                re += y * cosTable[pos + i];
                im += y * sinTable[pos + i];
            }
            pos += frames;
        }
        // An output sine of amplitude A over n samples gives a root of A * n / 2, so 2 / n
        // recovers A. With n = 4410 and A = 0.05 the root is 110.25, and the gain is 0.05 / 0.1 =
        // 0.5.
        const double magnitude = 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n) / kToneAmplitude;
        // Set before the test, so a tone that has not settled after 64 windows still reports its
        // last value as a success. The test is relative, with a floor: a magnitude below 1e-6 has
        // to agree only to within 1e-13.
        gain = magnitude;
        // Settled once two successive windows agree: the lowpass transient is
        // then far below what the chart can show.
        if (w > 0 && std::fabs(magnitude - previous) <= 1e-7 * std::max(magnitude, 1e-6)) return true;
        previous = magnitude;
    }
    return true;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Bytes are compared as unsigned so that those of UTF-8 characters, negative where char is signed,
// are kept. Line breaks are dropped with the other control characters; only tab stays.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Control characters are not allowed in XML 1.0 text.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}

std::string hzLabel(double hz) {
    if (hz >= 1000.0) {
        char text[16];
        std::snprintf(text, sizeof text, "%gk", hz / 1000.0);
        return text;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%g", hz);
    return text;
}

std::string dbLabel(double db) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", db);
    return text;
}

}  // namespace

// A failure returns at once and leaves the curves already finished in the chart. chart.source is
// not set here, though chartSvg prints it.
bool measureResponse(const HostFactory& makeHost, double sampleRate, const ParameterValues& parameters,
                     const std::vector<float>& freqValues, int block, ResponseChart& chart, std::string& error) {
    chart.sampleRate = sampleRate;
    chart.curves.clear();
    // log2(1000) * 10 = 99.66 rounds to 100 steps, so each curve has 101 points, both ends
    // included.
    const int octavesTimesPoints = static_cast<int>(std::lround(std::log2(kHighHz / kLowHz) * kPointsPerOctave));
    for (float freq : freqValues) {
        std::unique_ptr<EffectHost> host = makeHost(error);
        if (!host) return false;
        const int channels = host->fixedChannels() != 0 ? host->fixedChannels() : 2;
        if (!host->start(sampleRate, channels, block, error)) return false;
        ParameterValues values = parameters;
        values[freqRow().id] = freq;
        host->setParameters(values);
        ResponseCurve curve;
        curve.freq = freq;
        for (int i = 0; i <= octavesTimesPoints; ++i) {
            // Equal steps of i multiply the frequency by an equal factor: i = 0 is 20 Hz, i = 50
            // about 632 Hz and i = 100 is 20 kHz.
            const double target = kLowHz * std::pow(kHighHz / kLowHz, static_cast<double>(i) / octavesTimesPoints);
            const Tone tone = toneNear(target, sampleRate);
            double gain = 0.0;
            const bool ok = host->canProcessDouble() ? measureTone<double>(*host, tone, channels, block, gain, error)
                                                     : measureTone<float>(*host, tone, channels, block, gain, error);
            if (!ok) return false;
            // The frequency stored is that of the tone played, not the target. A gain of zero
            // becomes minus infinity in dB, which chartSvg handles.
            curve.hz.push_back(tone.hz);
            curve.db.push_back(20.0 * std::log10(gain));
        }
        chart.curves.push_back(std::move(curve));
    }
    return true;
}

std::string chartSvg(const ResponseChart& chart) {
    constexpr double kWidth = 960, kHeight = 600;
    constexpr double kLeft = 90, kTop = 80, kPlotWidth = 820, kPlotHeight = 430;
    static const char* const kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b"};

    // Starting both at zero keeps 0 dB on the chart; non-finite points do not stretch the axis.
    double lowest = 0.0, highest = 0.0;
    for (const auto& curve : chart.curves) {
        for (double d : curve.db) {
            if (std::isfinite(d)) {
                lowest = std::min(lowest, d);
                highest = std::max(highest, d);
            }
        }
    }
    // The range is widened to multiples of 6, covers at least -24 to 6 dB and stays within -120 to
    // 60 dB. Extremes of -31 and 2 dB give -36 and 6, a span of 42 with lines every 6 dB.
    const double dbMin = std::max(-120.0, std::min(-24.0, std::floor(lowest / 6.0) * 6.0));
    const double dbMax = std::min(60.0, std::max(6.0, std::ceil(highest / 6.0) * 6.0));
    const double dbStep = dbMax - dbMin > 72.0 ? 12.0 : 6.0;

    auto xOf = [&](double hz) { return kLeft + kPlotWidth * std::log(hz / kLowHz) / std::log(kHighHz / kLowHz); };
    // SVG's y grows downwards, so dbMax is at the top: on a range of -24 to 6 dB, 0 dB lies at 80
    // + 430 * 6 / 30 = 166.
    auto yOf = [&](double db) { return kTop + kPlotHeight * (dbMax - db) / (dbMax - dbMin); };

    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%g", chart.sampleRate);

    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" + number(kHeight) +
         "\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
         "\" font-family=\"Helvetica, Arial, sans-serif\">\n";
    s += "<title>Mavrel magnitude response</title>\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s += "<defs><clipPath id=\"plot-clip\"><rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
         number(kPlotWidth) + "\" height=\"" + number(kPlotHeight) + "\"/></clipPath></defs>\n";
    s += "<text x=\"" + number(kWidth / 2) +
         "\" y=\"34\" text-anchor=\"middle\" font-size=\"20\" font-weight=\"bold\">Mavrel magnitude response</text>\n";
    s += "<text x=\"" + number(kWidth / 2) + "\" y=\"58\" text-anchor=\"middle\" font-size=\"13\" fill=\"#444\">" +
         "measured through " + escapeXml(chart.source) + " with tones at -20 dBFS, sample rate " + rateText +
         " Hz</text>\n";

    // The plot area carries its axis ranges so the curves can be read back.
    s += "<rect id=\"plot-area\" x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" + number(kPlotWidth) +
         "\" height=\"" + number(kPlotHeight) + "\" fill=\"#fafafa\" stroke=\"#888\" data-hz-min=\"" + number(kLowHz) +
         "\" data-hz-max=\"" + number(kHighHz) + "\" data-db-min=\"" + number(dbMin) + "\" data-db-max=\"" +
         number(dbMax) + "\"/>\n";

    s += "<g id=\"grid\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
    static const double kDecades[] = {10, 100, 1000, 10000};
    for (double decade : kDecades) {
        for (int m = 1; m <= 9; ++m) {
            const double hz = decade * m;
            if (hz <= kLowHz || hz >= kHighHz) continue;
            const double x = xOf(hz);
            s += "<line x1=\"" + number(x) + "\" y1=\"" + number(kTop) + "\" x2=\"" + number(x) + "\" y2=\"" +
                 number(kTop + kPlotHeight) + "\"/>\n";
        }
    }
    // Lines and ticks every dbStep from dbMin: whole numbers of dB, so
    // dbMin + n * dbStep is exact.
    for (int n = 1; dbMin + n * dbStep < dbMax; ++n) {
        const double y = yOf(dbMin + n * dbStep);
        s += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(y) + "\" x2=\"" + number(kLeft + kPlotWidth) +
             "\" y2=\"" + number(y) + "\"/>\n";
    }
    s += "</g>\n";

    s += "<g id=\"x-axis\" font-size=\"12\" text-anchor=\"middle\">\n";
    static const double kHzTicks[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    for (double hz : kHzTicks) {
        const double x = xOf(hz);
        s += "<line x1=\"" + number(x) + "\" y1=\"" + number(kTop + kPlotHeight) + "\" x2=\"" + number(x) + "\" y2=\"" +
             number(kTop + kPlotHeight + 6) + "\" stroke=\"#444\"/>\n";
        s += "<text x=\"" + number(x) + "\" y=\"" + number(kTop + kPlotHeight + 22) + "\">" + hzLabel(hz) + "</text>\n";
    }
    s += "<text x=\"" + number(kLeft + kPlotWidth / 2) + "\" y=\"" + number(kTop + kPlotHeight + 48) +
         "\" font-size=\"14\">Frequency (Hz)</text>\n";
    s += "</g>\n";

    s += "<g id=\"y-axis\" font-size=\"12\" text-anchor=\"end\">\n";
    // Unlike the grid, the ticks start at dbMin itself and may include dbMax. With 12 dB steps the
    // last one can fall short of it: from -84 to 6 dB it is at 0.
    for (int n = 0; dbMin + n * dbStep <= dbMax + 1e-9; ++n) {
        const double db = dbMin + n * dbStep;
        const double y = yOf(db);
        s += "<line x1=\"" + number(kLeft - 6) + "\" y1=\"" + number(y) + "\" x2=\"" + number(kLeft) + "\" y2=\"" +
             number(y) + "\" stroke=\"#444\"/>\n";
        s += "<text x=\"" + number(kLeft - 10) + "\" y=\"" + number(y + 4) + "\">" + dbLabel(db) + "</text>\n";
    }
    s += "<text transform=\"translate(" + number(kLeft - 52) + " " + number(kTop + kPlotHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"14\">Magnitude (dB)</text>\n";
    s += "</g>\n";

    s += "<g id=\"curves\" clip-path=\"url(#plot-clip)\" fill=\"none\" stroke-width=\"2\">\n";
    // Colours repeat after six curves; the legend uses the same index, so both loops must keep the
    // same order.
    for (std::size_t c = 0; c < chart.curves.size(); ++c) {
        const auto& curve = chart.curves[c];
        char freqText[16];
        std::snprintf(freqText, sizeof freqText, "%g", static_cast<double>(curve.freq));
        s += "<polyline class=\"curve\" data-freq=\"" + std::string(freqText) + "\" stroke=\"" +
             kColours[c % (sizeof kColours / sizeof kColours[0])] + "\" points=\"";
        for (std::size_t i = 0; i < curve.hz.size(); ++i) {
            // A silent output (-inf dB) is drawn at the bottom edge.
            const double db = std::isfinite(curve.db[i]) ? curve.db[i] : dbMin - 1.0;
            if (i != 0) s += ' ';
            // Points out of range are held one dB beyond the edge, where the clip path hides them,
            // while lines leading to them still run up to the edge.
            s += number(xOf(curve.hz[i])) + "," + number(yOf(std::clamp(db, dbMin - 1.0, dbMax + 1.0)));
        }
        s += "\"/>\n";
    }
    s += "</g>\n";

    const double legendWidth = 170, lineHeight = 20;
    const double legendHeight = 34 + lineHeight * static_cast<double>(chart.curves.size());
    const double lx = kLeft + kPlotWidth - legendWidth - 12, ly = kTop + kPlotHeight - legendHeight - 12;
    s += "<g id=\"legend\" font-size=\"13\">\n";
    s += "<rect x=\"" + number(lx) + "\" y=\"" + number(ly) + "\" width=\"" + number(legendWidth) + "\" height=\"" +
         number(legendHeight) + "\" fill=\"#ffffff\" stroke=\"#888\"/>\n";
    s += "<text x=\"" + number(lx + 10) + "\" y=\"" + number(ly + 20) + "\" font-weight=\"bold\">Freq at " + rateText +
         " Hz</text>\n";
    for (std::size_t c = 0; c < chart.curves.size(); ++c) {
        const double y = ly + 34 + lineHeight * static_cast<double>(c);
        char label[32];
        std::snprintf(label, sizeof label, "Freq %.2f", static_cast<double>(chart.curves[c].freq));
        s += "<line x1=\"" + number(lx + 10) + "\" y1=\"" + number(y) + "\" x2=\"" + number(lx + 40) + "\" y2=\"" +
             number(y) + "\" stroke=\"" + kColours[c % (sizeof kColours / sizeof kColours[0])] +
             "\" stroke-width=\"2\"/>\n";
        s += "<text x=\"" + number(lx + 48) + "\" y=\"" + number(y + 4) + "\">" + label + "</text>\n";
    }
    s += "</g>\n";
    s += "</svg>\n";
    return s;
}

// The temporary must be created beforehand. On a write or fsync error it is not committed, and its
// removal is left to discard or the destructor. commit closes the descriptor, so a created
// TempFile takes one text.
bool writeTextFile(TempFile& temp, const std::string& text, std::string& error) {
    const std::string& path = temp.finalPath();
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only part of the text, so each round goes on from what was accepted; an
        // interrupted call is tried again.
        const ssize_t n = ::write(temp.fd(), text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot write '" + path + "': " + std::strerror(errno);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // Synced before commit renames, so the final name is not given to a file whose data has yet to
    // reach the disk.
    if (fsync(temp.fd()) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return temp.commit(error);
}

}  // namespace mavrel::render

// The response chart drawn by mavrel-render --plot: a well-formed SVG whose
// curves, read back from the drawing, agree with known points of the effect's
// response (out = x - 0.92 * lowpass(x), the shaper's share being far below
// what the chart shows).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "svg_reader.h"
#include "tool_runner.h"

namespace mavrel::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

// Response of the linear part at hz for a "Freq" value, with the lowpass
// y += k (x - y), k = (freq / 2)^2 at 44.1 kHz.
double linearResponseDb(double freq, double hz) {
    const double k = (freq / 2.0) * (freq / 2.0);
    const std::complex<double> z = std::polar(1.0, -2.0 * kPi * hz / kRate);
    const std::complex<double> lowpass = k / (1.0 - (1.0 - k) * z);
    return 20.0 * std::log10(std::abs(1.0 - 0.92 * lowpass));
}

struct Curve {
    double freq;
    std::vector<double> hz, db;
    double at(double f) const {  // straight-line interpolation on the log axis
        for (std::size_t i = 1; i < hz.size(); ++i) {
            if (f <= hz[i] + 1e-9) {
                const double t = std::log(f / hz[i - 1]) / std::log(hz[i] / hz[i - 1]);
                return db[i - 1] + t * (db[i] - db[i - 1]);
            }
        }
        return NAN;
    }
};

std::vector<XmlElement> elementsOf(const std::string& svg) {
    std::vector<XmlElement> e;
    std::string error;
    EXPECT_TRUE(parseXml(svg, e, error)) << error;
    return e;
}

// The curves in frequency and dB, from the polyline points and the axis
// ranges on the plot area.
std::vector<Curve> curvesOf(const std::string& svg) {
    std::vector<Curve> result;
    const auto all = elementsOf(svg);
    const XmlElement* area = nullptr;
    for (const auto& e : all) {
        if (e.attributes.count("id") && e.attributes.at("id") == "plot-area") area = &e;
    }
    if (area == nullptr) {
        ADD_FAILURE() << "no plot area";
        return result;
    }
    auto num = [&](const char* name) { return std::stod(area->attributes.at(name)); };
    const double x0 = num("x"), y0 = num("y"), w = num("width"), h = num("height");
    const double hzMin = num("data-hz-min"), hzMax = num("data-hz-max");
    const double dbMin = num("data-db-min"), dbMax = num("data-db-max");
    for (const auto& e : all) {
        if (e.name != "polyline" || !e.attributes.count("data-freq")) continue;
        Curve c;
        c.freq = std::stod(e.attributes.at("data-freq"));
        std::istringstream points(e.attributes.at("points"));
        double px, py;
        char comma;
        while (points >> px >> comma >> py) {
            c.hz.push_back(hzMin * std::pow(hzMax / hzMin, (px - x0) / w));
            c.db.push_back(dbMax - (py - y0) / h * (dbMax - dbMin));
        }
        result.push_back(c);
    }
    return result;
}

// The chart of the module built here, drawn once for all the tests below.
class ResponseChart : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        chartPath_ = dir_->file("response.svg");
        run_ = runTool({"--plot", chartPath_});
        svg_ = fileBytes(chartPath_);
    }
    static void TearDownTestSuite() { delete dir_; }

    static std::vector<XmlElement> elements() { return elementsOf(svg_); }
    static std::vector<Curve> curves() { return curvesOf(svg_); }

    static ScratchDir* dir_;
    static std::string chartPath_;
    static ToolRun run_;
    static std::string svg_;
};

ScratchDir* ResponseChart::dir_ = nullptr;
std::string ResponseChart::chartPath_;
ToolRun ResponseChart::run_;
std::string ResponseChart::svg_;

TEST_F(ResponseChart, IsWellFormedAndLabelled) {
    ASSERT_EQ(run_.exitCode, 0) << run_.err;
    EXPECT_NE(run_.out.find(chartPath_), std::string::npos) << "does not say where the chart went";
    const auto all = elements();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].name, "svg");
    EXPECT_EQ(all[0].attributes.at("xmlns"), "http://www.w3.org/2000/svg");
    std::string text;
    for (const auto& e : all) {
        text += e.text + "\n";
        // Self-contained: nothing is fetched from elsewhere.
        for (const auto& [name, value] : e.attributes) {
            EXPECT_EQ(value.find("http"), name == "xmlns" ? 0u : std::string::npos) << name << "=" << value;
        }
    }
    for (const char* label : {"Frequency (Hz)", "Magnitude (dB)", "44100 Hz", "Freq 0.10", "Freq 0.25", "Freq 0.50",
                              "Freq 0.75", "Freq 1.00"}) {
        EXPECT_NE(text.find(label), std::string::npos) << label;
    }
#ifdef MAVREL_XMLLINT
    const std::string command = std::string(MAVREL_XMLLINT) + " --noout '" + chartPath_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
#endif
}

// The tick labels stand where the curves' own scales put their values: a log
// axis from 20 Hz to 20 kHz, a linear dB axis.
TEST_F(ResponseChart, TickLabelsSitOnTheAxes) {
    ASSERT_EQ(run_.exitCode, 0) << run_.err;
    const auto all = elements();
    const XmlElement* area = nullptr;
    int xAxis = -1, yAxis = -1;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto id = all[i].attributes.find("id");
        if (id == all[i].attributes.end()) continue;
        if (id->second == "plot-area") area = &all[i];
        if (id->second == "x-axis") xAxis = static_cast<int>(i);
        if (id->second == "y-axis") yAxis = static_cast<int>(i);
    }
    ASSERT_TRUE(area != nullptr && xAxis >= 0 && yAxis >= 0);
    auto num = [&](const char* name) { return std::stod(area->attributes.at(name)); };
    const double x0 = num("x"), y0 = num("y"), w = num("width"), h = num("height");
    const double dbMin = num("data-db-min"), dbMax = num("data-db-max");
    EXPECT_EQ(num("data-hz-min"), 20.0);
    EXPECT_EQ(num("data-hz-max"), 20000.0);

    std::vector<std::string> hzLabels;
    std::size_t dbLabels = 0;
    for (const auto& e : all) {
        if (e.name != "text" || !e.attributes.count("x")) continue;
        if (e.parent == xAxis && e.text.find("Hz") == std::string::npos) {
            hzLabels.push_back(e.text);
            const bool kilo = e.text.back() == 'k';
            const double hz = std::stod(e.text) * (kilo ? 1000.0 : 1.0);
            EXPECT_NEAR(std::stod(e.attributes.at("x")), x0 + w * std::log(hz / 20.0) / std::log(1000.0), 0.01)
                << e.text;
        } else if (e.parent == yAxis) {
            ++dbLabels;
            const double db = std::stod(e.text);
            // The baseline sits a little below the value's line.
            EXPECT_NEAR(std::stod(e.attributes.at("y")), y0 + h * (dbMax - db) / (dbMax - dbMin), 6.0) << e.text;
        }
    }
    EXPECT_EQ(hzLabels, (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
    EXPECT_GE(dbLabels, 4u);
}

TEST_F(ResponseChart, CurvesMatchKnownPoints) {
    ASSERT_EQ(run_.exitCode, 0) << run_.err;
    const auto all = curves();
    ASSERT_EQ(all.size(), 5u);
    const double expectedFreq[] = {0.1, 0.25, 0.5, 0.75, 1.0};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Curve& c = all[i];
        EXPECT_NEAR(c.freq, expectedFreq[i], 1e-6);
        ASSERT_GE(c.hz.size(), 50u);
        EXPECT_NEAR(c.hz.front(), 20.0, 0.05);
        EXPECT_NEAR(c.hz.back(), 20000.0, 5.0);
        // Close to Nyquist the lowpass passes k / (2 - k) of the signal.
        const double k = (c.freq / 2) * (c.freq / 2);
        EXPECT_NEAR(c.db.back(), 20 * std::log10(1 - 0.92 * k / (2 - k)), 0.02) << "Freq " << c.freq;
        // Along the axis: the one-pole model at points on both sides of each
        // curve's corner, which a wrong frequency axis would miss.
        for (double hz : {20.0, 100.0, 440.0, 1000.0, 3000.0, 10000.0}) {
            EXPECT_NEAR(c.at(hz), linearResponseDb(c.freq, hz), 0.05) << "Freq " << c.freq << " at " << hz << " Hz";
        }
    }
    // Well below the corner only 1 - 0.92 of the input is left: -21.94 dB.
    EXPECT_NEAR(all[4].at(20.0), 20 * std::log10(0.08), 0.1);
}

// The chart is what the module outputs: a module that halves its input, and
// has only the float call, draws every curve flat at -6.02 dB.
TEST(ResponseChartOfAnyModule, IsMeasuredFromItsOutput) {
    ScratchDir dir;
    const std::string path = dir.file("half.svg");
    const ToolRun run = runTool({"--plugin", MAVREL_FIXTURE_HALF_FLOAT_ONLY, "--plot", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto all = curvesOf(fileBytes(path));
    ASSERT_EQ(all.size(), 5u);
    for (const Curve& c : all) {
        ASSERT_GE(c.db.size(), 50u);
        for (double db : c.db) EXPECT_NEAR(db, 20 * std::log10(0.5), 0.01) << "Freq " << c.freq;
    }
}

}  // namespace
}  // namespace mavrel::test

// The effect's measured magnitude response: a steady sine through the stereo
// processor, one DFT bin of the output over the same bin of the input,
// against the small-signal curve of the channel transform. For small inputs
// the shaper and the gain change the signal by far less than the tolerance,
// so each channel is y = x - 0.92 * lowpass with the one-pole lowpass
// L[n] = (1 - k) L[n-1] + k x[n]:
//   H(z) = 1 - 0.92 k / (1 - (1 - k) z^-1).
// This measures (with a tolerance); the golden digests fix the bits.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/channel_kernel.h"
#include "engine/stereo_processor.h"

namespace mavrel {
namespace {

constexpr double kPi = 3.14159265358979323846;

double expectedGainDb(double k, double omega) {
    const std::complex<double> zInverse = std::polar(1.0, -omega);
    const std::complex<double> h = 1.0 - 0.92 * k / (1.0 - (1.0 - k) * zInverse);
    return 20.0 * std::log10(std::abs(h));
}

// The DFT of `signal` at `bin` over its whole length.
std::complex<double> dftBin(const std::vector<double>& signal, std::size_t bin) {
    std::complex<double> sum = 0.0;
    const double step = -2.0 * kPi * double(bin) / double(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n)
        sum += signal[n] * std::polar(1.0, step * double(n));
    return sum;
}

TEST(MagnitudeResponse, FollowsTheOnePoleCurve) {
    constexpr std::size_t kSettle = 1 << 15;  // the slowest lowpass here settles within e^-30
    constexpr std::size_t kMeasured = 1 << 12;
    constexpr double kAmplitude = 0.25;
    struct Case {
        float freq;
        double rate;
    };
    const Case cases[] = {{0.1f, 44100.0}, {0.5f, 44100.0}, {1.0f, 44100.0}, {0.1f, 96000.0},
                          {0.5f, 96000.0}, {1.0f, 96000.0}, {1.0f, 22050.0}};
    for (const Case& c : cases) {
        const double k = blockCoefficient(c.freq, c.rate);
        // Tones on exact bins, from near DC to near Nyquist.
        for (std::size_t bin : {std::size_t{3}, std::size_t{40}, std::size_t{200},
                                std::size_t{1000}, std::size_t{1900}}) {
            const double omega = 2.0 * kPi * double(bin) / double(kMeasured);
            std::vector<double> in(kSettle + kMeasured);
            for (std::size_t n = 0; n < in.size(); ++n)
                in[n] = kAmplitude * std::sin(omega * double(n));
            std::vector<double> outL(in.size()), outR(in.size());
            StereoProcessor processor;
            processor.noiseL = 0x2545F491u;
            processor.noiseR = 0x9E3779B9u;
            for (std::size_t at = 0; at < in.size(); at += 512) {
                processor.processDouble(in.data() + at, in.data() + at, outL.data() + at,
                                        outR.data() + at, 512, {c.freq}, c.rate);
            }
            const std::vector<double> inTail(in.begin() + kSettle, in.end());
            const std::vector<double> outTail(outL.begin() + kSettle, outL.end());
            const double measuredDb =
                20.0 * std::log10(std::abs(dftBin(outTail, bin)) / std::abs(dftBin(inTail, bin)));
            EXPECT_NEAR(measuredDb, expectedGainDb(k, omega), 0.01)
                << "freq " << c.freq << " rate " << c.rate << " tone "
                << double(bin) * c.rate / kMeasured << " Hz";
        }
    }
}

// The curve's landmarks: freq 0 is transparent, and at DC the lowpass has
// caught up with the input, so 0.08 of a small input remains.
TEST(MagnitudeResponse, FreqZeroIsTransparentAndDcKeepsEightPercent) {
    EXPECT_NEAR(expectedGainDb(blockCoefficient(0.0f, 44100.0), 1.0), 0.0, 1e-12);
    EXPECT_NEAR(expectedGainDb(0.25, 0.0), 20.0 * std::log10(0.08), 1e-9);

    StereoProcessor processor;
    processor.noiseL = 1;
    processor.noiseR = 2;
    std::vector<double> in(1 << 15, 0.01), outL(in.size()), outR(in.size());
    processor.processDouble(in.data(), in.data(), outL.data(), outR.data(), std::int32_t(in.size()),
                            {1.0f}, 44100.0);
    EXPECT_NEAR(outL.back() / 0.01, 0.08, 1e-6);
}

}  // namespace
}  // namespace mavrel

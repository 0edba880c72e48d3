/*
 * Makes test signals and moves them to and from disk through libsndfile. Samples from testSignal()
 * can go straight to writeAudio(), as both use interleaved doubles, and readAudio() loads a file's
 * samples three times over, as float, double and int, so a test can compare in the type that suits
 * the format.
 */
#include "audio_fixtures.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace mavrel::test {

std::vector<double> testSignal(int frames, int channels, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> noise(-0.6, 0.6);
    std::vector<double> s(static_cast<std::size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            double v;
            // With 800 frames the zeros fill frames 400 to 499, on every channel.
            if (f >= frames / 2 && f < frames / 2 + frames / 8) {
                v = 0.0;  // true silence: the plug-in fills it with its noise
            } else if (f % 97 == 0) {
                v = 1e-25;
            } else {
                // The peak stays within 0.4 + 0.3 = 0.7, below full scale. Noise is drawn only in
                // this branch, so the sequence depends on the frame and channel counts as well as
                // the seed.
                v = 0.4 * std::sin(0.01 * f * (c + 1)) + noise(gen) * 0.5;
            }
            s[static_cast<std::size_t>(f) * channels + c] = v;
        }
    }
    return s;
}

void writeAudio(const std::string& path, int format, int channels, int rate, const std::vector<double>& interleaved) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write fixture " + path + ": " + sf_strerror(nullptr));
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    if (sf_writef_double(file, interleaved.data(), frames) != frames) throw std::runtime_error("short write");
    sf_close(file);
}

AudioData readAudio(const std::string& path) {
    AudioData data;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &data.info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    const std::size_t n = static_cast<std::size_t>(data.info.frames) * data.info.channels;
    data.asFloat.resize(n);
    data.asDouble.resize(n);
    data.asInt.resize(n);
    sf_readf_float(file, data.asFloat.data(), data.info.frames);
    // Each read leaves the position at the end, so the next type needs a rewind.
    sf_seek(file, 0, SEEK_SET);
    sf_readf_double(file, data.asDouble.data(), data.info.frames);
    sf_seek(file, 0, SEEK_SET);
    sf_readf_int(file, data.asInt.data(), data.info.frames);
    sf_close(file);
    return data;
}

}  // namespace mavrel::test

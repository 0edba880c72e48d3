#pragma once
// Audio files made by the tests themselves (nothing binary is committed) and
// read back through libsndfile.

#include <sndfile.h>

#include <string>
#include <vector>

namespace mavrel::test {

// A varied deterministic signal: tones, noise, a stretch of exact zeros and a
// few near-silent samples, interleaved.
std::vector<double> testSignal(int frames, int channels, unsigned seed);

void writeAudio(const std::string& path, int format, int channels, int rate, const std::vector<double>& interleaved);

struct AudioData {
    SF_INFO info{};
    std::vector<float> asFloat;
    std::vector<double> asDouble;
    std::vector<int> asInt;
};

// Throws when the file cannot be read.
AudioData readAudio(const std::string& path);

}  // namespace mavrel::test

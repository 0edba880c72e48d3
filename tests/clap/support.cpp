/*
 * Supplies the CLAP tests with one shared module, instances made from it, and the data to compare
 * them by. The path has to be set before the first call to module(), which loads the file once and
 * keeps it for the rest of the run. A seeded pair puts a plug-in instance beside a bare engine
 * with the same random start. Tests feed both the signal from fillSignal and compare the results
 * with sameBits.
 */
#include "support.h"

#include <cstdlib>
#include <cstring>

#include "core/identity.h"

namespace clap_conformance {
namespace {

// A static inside the function is built on first use, so it does not depend on the order in which
// globals are initialised.
std::string& pathStorage() {
    static std::string path;
    return path;
}

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [-1, 1), exact from 53 bits.
double unit(std::uint64_t& state) {
    // The shift leaves 53 bits, which a double holds exactly. Zero maps to -1 and the largest,
    // 2^53 - 1, to 1 - 2^-52.
    return static_cast<double>(static_cast<std::int64_t>(splitmix(state) >> 11) - (1ll << 52)) /
           static_cast<double>(1ll << 52);
}

}  // namespace

void setModulePath(std::string path) { pathStorage() = std::move(path); }
const std::string& modulePath() { return pathStorage(); }

ClapModule& module() {
    // The initialiser runs once. A failed load aborts the run, since module() has no null result
    // to return.
    static std::unique_ptr<ClapModule> loaded = [] {
        std::string error;
        auto m = ClapModule::load(modulePath(), error);
        if (!m) {
            std::fprintf(stderr, "cannot load %s: %s\n", modulePath().c_str(), error.c_str());
            std::abort();
        }
        return m;
    }();
    return *loaded;
}

std::unique_ptr<ClapInstance> makeInstance() { return module().create(mavrel::identity::kClapId); }

SeededPair makeSeededPair(unsigned seed) {
    std::srand(seed);
    auto instance = makeInstance();
    // Creating the instance used up numbers from rand, so the sequence is rewound before the
    // engine draws its own.
    std::srand(seed);
    return SeededPair{std::move(instance), mavrel::StereoProcessor()};
}

template <typename Sample>
void fillSignal(std::uint64_t seed, std::vector<Sample>& left, std::vector<Sample>& right) {
    std::uint64_t state = seed;
    const std::size_t frames = left.size();
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t phase = (i / 97) % 5;
        // Both numbers are drawn in silent phases too, so the sequence does not depend on the
        // phase.
        double l = unit(state);
        double r = unit(state);
        if (phase == 3) {
            l = r = 0.0;  // the noise replacement path
        } else if (phase == 4) {
            l *= 1e-30;  // below the silence threshold, above zero
            r *= 1e-24;
        }
        left[i] = static_cast<Sample>(l);
        right[i] = static_cast<Sample>(r);
    }
}

// The template bodies are visible only here, so other files can link just these two types.
template void fillSignal<float>(std::uint64_t, std::vector<float>&, std::vector<float>&);
template void fillSignal<double>(std::uint64_t, std::vector<double>&, std::vector<double>&);

template <typename Sample>
testing::AssertionResult sameBits(const std::vector<Sample>& actual, const std::vector<Sample>& expected) {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Comparing bytes tells -0 from 0 and lets identical NaNs match, neither of which == would
        // do.
        if (std::memcmp(&actual[i], &expected[i], sizeof(Sample)) != 0) {
            return testing::AssertionFailure()
                   << "first difference at " << i << ": " << actual[i] << " instead of " << expected[i];
        }
    }
    return testing::AssertionSuccess();
}

template testing::AssertionResult sameBits<float>(const std::vector<float>&, const std::vector<float>&);
template testing::AssertionResult sameBits<double>(const std::vector<double>&, const std::vector<double>&);

}  // namespace clap_conformance

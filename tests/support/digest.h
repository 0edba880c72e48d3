#pragma once
// Digests of rendered audio, and the golden digests kept in the tree
// (tests/golden/*.txt, one "name frames hash" line per render): a change that
// alters any bit of a fixed render changes its line, even when every target
// agrees with every other.

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace mavrel::test {

// 64-bit FNV-1a over raw bytes: sample bits, byte order of the machine.
inline std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t hash = 1469598103934665603ull) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// The digest of samples with every NaN taken as one canonical NaN: where a
// NaN appears is fixed, its sign and payload are not (they follow the order of
// operands, which a compiler may swap in a commutative operation).
template <typename Sample>
std::uint64_t sampleDigest(const Sample* samples, std::size_t count, std::uint64_t hash) {
    for (std::size_t i = 0; i < count; ++i) {
        const Sample value = samples[i] != samples[i] ? std::numeric_limits<Sample>::quiet_NaN() : samples[i];
        hash = fnv1a(&value, sizeof value, hash);
    }
    return hash;
}

inline std::string digestLine(const std::string& name, std::int64_t frames, std::uint64_t hash) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %" PRId64 " %016" PRIx64 "\n", name.c_str(), frames, hash);
    return text;
}

// How to update a golden file when a change of the bits is intended.
inline std::string goldenAdvice(const char* file, const std::string& actual) {
    return std::string("The renders differ from ") + file +
           ". If the change of bits is intended, replace that file's content by:\n" + actual;
}

}  // namespace mavrel::test

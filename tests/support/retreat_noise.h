#pragma once
// The inverse of the xorshift step, for tests that need the word a chosen
// number of steps before a given one (a word that lands somewhere chosen).

#include <cstdint>

namespace mavrel::test {

inline std::uint32_t undoShiftLeft(std::uint32_t y, int s) {
    std::uint32_t x = y;
    for (int i = 0; i < 32 / s + 1; ++i) x = y ^ (x << s);
    return x;
}

inline std::uint32_t undoShiftRight(std::uint32_t y, int s) {
    std::uint32_t x = y;
    for (int i = 0; i < 32 / s + 1; ++i) x = y ^ (x >> s);
    return x;
}

// The word `steps` xorshift steps before w.
inline std::uint32_t retreatNoise(std::uint32_t w, std::uint32_t steps = 1) {
    for (std::uint32_t i = 0; i < steps; ++i) {
        w = undoShiftLeft(undoShiftRight(undoShiftLeft(w, 5), 17), 13);
    }
    return w;
}

}  // namespace mavrel::test

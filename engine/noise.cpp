#include "engine/noise.h"

#include <cstdlib>

namespace mavrel {

std::uint32_t seedNoise() {
    std::uint32_t word = 1;
    while (word < 16386u) {
        word = 0u - static_cast<std::uint32_t>(std::rand());
    }
    return word;
}

}  // namespace mavrel

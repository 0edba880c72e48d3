/*
 * Binds the shared seeding loop to std::rand, so each seed advances that global sequence.
 */
#include "engine/noise.h"

#include <cstdlib>

namespace mavrel {

std::uint32_t seedNoise() {
    return seedNoiseFrom([] { return std::rand(); });
}

}  // namespace mavrel

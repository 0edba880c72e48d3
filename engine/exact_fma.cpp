#include "engine/exact_fma.h"

#include <cmath>
#include <immintrin.h>

namespace mavrel {

// Placeholder until the exact software routine lands.
double softwareFma(double a, double b, double c) { return std::fma(a, b, c); }

bool cpuHasFma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

__attribute__((target("fma"))) double hardwareFma(double a, double b, double c) {
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}

namespace detail {
const bool useHardwareFma = cpuHasFma();
}

}  // namespace mavrel

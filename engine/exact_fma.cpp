#include "engine/exact_fma.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#if defined(__APPLE__)
#include <cpuid.h>
#endif
#define MAVREL_X86_FMA 1
#else
#define MAVREL_X86_FMA 0
#endif

namespace mavrel {

#if MAVREL_X86_FMA

#if defined(__APPLE__)
// The macOS bundle links a compiler run-time without the CPU model table that
// __builtin_cpu_supports reads, so the CPU is asked directly: FMA counts only
// where the OS also saves the YMM state (OSXSAVE set, XCR0 bits 1 and 2), as
// the VEX-encoded instruction would fault otherwise.
bool cpuHasFma() noexcept {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const unsigned int fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28;
    if ((ecx & (fma | osxsave | avx)) != (fma | osxsave | avx)) return false;
    unsigned int xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    return (xcr0Low & 0x6u) == 0x6u;
}
#else
bool cpuHasFma() noexcept {
    // libgcc and compiler-rt report AVX and FMA only if the OS also saves the
    // YMM state (they check XGETBV); without that the VEX-encoded
    // instructions would fault. The loops chosen by this answer use both.
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx");
}
#endif

// The only function compiled for FMA: everything else must run on any x86 CPU
// (SSE2 on 32-bit Windows).
__attribute__((target("fma"))) double hardwareFma(double a, double b, double c) {
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}

#else

// No run-time dispatch off x86: the software routine is the only path.
bool cpuHasFma() noexcept { return false; }
double hardwareFma(double a, double b, double c) { return softwareFma(a, b, c); }

#endif

namespace detail {
// Set during static initialisation, so exactFma reads a plain constant (no
// guard of a function-local static on the audio path). Code that runs before
// this initialiser sees false and takes the software path, which gives the
// same bits.
const bool useHardwareFma = cpuHasFma();
}  // namespace detail

}  // namespace mavrel

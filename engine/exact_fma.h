#pragma once
// Correctly rounded fused multiply-add, a * b + c with one rounding, on every
// target. The shaper depends on it bit for bit, and some C runtimes (mingw-w64's
// x86-64 one among them) return wrongly rounded fma results, so the engine never
// calls the library's fma: it uses the CPU's FMA instruction where the CPU has
// one (detected at load time, since the Windows builds must run on any x86 CPU)
// and an exact software routine otherwise.

namespace mavrel {

// Exact software fma; round to nearest, ties to even, IEEE special cases.
double softwareFma(double a, double b, double c);

// Whether the running CPU executes the FMA3 and AVX instruction sets, with the
// OS saving the 256-bit registers.
bool cpuHasFma() noexcept;

// The hardware instruction; call only when cpuHasFma() is true. (Off x86 there
// is no run-time choice: cpuHasFma() is false and this is softwareFma.)
double hardwareFma(double a, double b, double c);

namespace detail {
extern const bool useHardwareFma;
}

inline double exactFma(double a, double b, double c) {
    return detail::useHardwareFma ? hardwareFma(a, b, c) : softwareFma(a, b, c);
}

}  // namespace mavrel

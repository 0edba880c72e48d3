#pragma once
// The Audio Unit kernel's output rounding: the dither of the engine's
// ditherToFloat, but with the noise term and its sum with the sample formed in
// the x87 80-bit extended format (64-bit significand), then rounded to double
// and then to single. The two roundings, and K rounded to extended rather than
// to double, make it differ from the double-precision dither for sums that
// land within a fraction of a double unit of a single-precision tie.
//
// Floating-point modes: the exponent comes from the SSE conversion of y to
// single, and the last rounding is an SSE conversion too, so under
// flush-to-zero a y whose single rounding is denormal counts as 0 (e = 0), and
// a denormal single result is stored as a zero of its sign. The extended steps
// run on the x87 unit, which has no such modes. Compilers do not see the
// modes as an input of SSE arithmetic and may move a conversion across the
// change of modes around a render (clang 14 moved the last one past the
// restore when this was inlined there): both SSE conversions are pinned
// between two fences.

#include <cstdint>
#include <limits>

#include "engine/noise.h"

#if !defined(__x86_64__) && !defined(__i386__)

// No x87 unit (WebAssembly): the same roundings, formed in integers.
#include "engine/extended_dither_portable.h"

namespace mavrel {
inline float ditherToFloatExtended(double y, std::uint32_t word) {
    return ditherToFloatExtendedPortable(y, word);
}
}  // namespace mavrel

#else

namespace mavrel {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the Audio Unit dither needs the x87 extended format as long double");

// 3.553e-44 rounded to the extended format, not the double constant.
inline constexpr long double kExtendedDitherScale = 3.553e-44L;

// Keeps `value` computed before this point and every use of it after: an
// empty volatile instruction that reads and writes the value in its SSE
// register. Compilers keep volatile instructions in order with the mode
// changes (ldmxcsr), so the computation stays on its side of them.
template <typename T>
inline void floatingPointFence(T& value) {
    static_assert(sizeof(T) <= 8, "an SSE scalar");
    asm volatile("" : "+x"(value));
}

inline float ditherToFloatExtended(double y, std::uint32_t word) {
    floatingPointFence(y);
    const double single = static_cast<double>(static_cast<float>(y));
    const int e = binaryExponent(single);
    const double n = static_cast<double>(word) - 2147483647.0;  // exact
    long double t = static_cast<long double>(n) * kExtendedDitherScale;
    t = t * static_cast<long double>(powerOfTwo(e + 62));  // exact: a power of two
    const long double s = static_cast<long double>(y) + t;
    float result = static_cast<float>(static_cast<double>(s));  // two roundings, in this order
    floatingPointFence(result);
    return result;
}

}  // namespace mavrel

#endif

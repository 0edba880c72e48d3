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
// run on the x87 unit, which has no such modes.

#include <cstdint>
#include <limits>

#include "engine/noise.h"

namespace mavrel {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the Audio Unit dither needs the x87 extended format as long double");

// 3.553e-44 rounded to the extended format, not the double constant.
inline constexpr long double kExtendedDitherScale = 3.553e-44L;

inline float ditherToFloatExtended(double y, std::uint32_t word) {
    const double single = static_cast<double>(static_cast<float>(y));
    const int e = binaryExponent(single);
    const double n = static_cast<double>(word) - 2147483647.0;  // exact
    long double t = static_cast<long double>(n) * kExtendedDitherScale;
    t = t * static_cast<long double>(powerOfTwo(e + 62));  // exact: a power of two
    const long double s = static_cast<long double>(y) + t;
    return static_cast<float>(static_cast<double>(s));  // two roundings, in this order
}

}  // namespace mavrel

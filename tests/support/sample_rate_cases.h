#pragma once
// The rates every format is offered: each adapter accepts exactly the ones
// marked, refuses the others with its format's answer and keeps its last good
// rate (core/sample_rate.h).

#include <limits>

namespace mavrel::test {

struct SampleRateCase {
    double rate;
    bool accepted;
};

inline constexpr SampleRateCase kSampleRateCases[] = {
    {44100.0, true},
    {1.0, true},
    {1e9, true},
    {1.7976931348623157e308, true},
    {0.999999999, false},
    {0.0, false},
    {-0.0, false},
    {-44100.0, false},
    {1e-320, false},  // subnormal
    {5e-324, false},  // the smallest subnormal
    {std::numeric_limits<double>::quiet_NaN(), false},
    {-std::numeric_limits<double>::quiet_NaN(), false},
    {std::numeric_limits<double>::infinity(), false},
    {-std::numeric_limits<double>::infinity(), false},
};

}  // namespace mavrel::test

#pragma once
// The one rule every adapter applies to a sample rate a host offers. A rate
// that is not finite, or below 1 Hz, is refused and the last good rate stays:
// at a subnormal rate the coefficient's divisor rounds to 0, and with "Freq" 0
// that is 0/0, a NaN that would spoil every later block.

namespace mavrel {

inline constexpr double kMinimumSampleRate = 1.0;
inline constexpr double kDefaultSampleRate = 44100.0;

// False for NaN (both comparisons fail) and for +-inf.
constexpr bool isAcceptedSampleRate(double rate) {
    return rate >= kMinimumSampleRate && rate <= 1.7976931348623157e308;
}

}  // namespace mavrel

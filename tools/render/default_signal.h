#pragma once
// The built-in test signal, generated in code so the tool runs with nothing to
// download. Stereo, interleaved, the same samples on every run and machine.

#include <vector>

namespace mavrel::render {

inline constexpr int kDefaultSignalRate = 44100;
inline constexpr int kDefaultSignalChannels = 2;

// 6 seconds: a 20 Hz - 20 kHz sweep, two-tone chords that differ between the
// sides, noise bursts with true silence between them, clicks, and a stretch of
// exact zeros at the end.
std::vector<double> defaultSignal();

}  // namespace mavrel::render

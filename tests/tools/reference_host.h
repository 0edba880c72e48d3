#pragma once
// The conformance host's way of running the VST module: what mavrel-render's
// output is compared against, bit for bit.

#include <string>
#include <vector>

namespace mavrel::test {

// srand(seed), one instance from the module at path, the sample rate and
// "Freq" set, then left/right processed in place in calls of block frames
// (processReplacing for float, processDoubleReplacing for double).
bool vstReference(const std::string& path, unsigned seed, double rate, float freq, int block, std::vector<float>& left,
                  std::vector<float>& right, std::string& error);
bool vstReference(const std::string& path, unsigned seed, double rate, float freq, int block, std::vector<double>& left,
                  std::vector<double>& right, std::string& error);

// The Audio Unit module's run of the same kind: srand(seed), one instance
// through its entry, each channel a kernel; channels rendered in place in
// slices of block frames.
bool auReference(const std::string& path, unsigned seed, double rate, float freq, int block,
                 std::vector<std::vector<float>>& channels, std::string& error);

}  // namespace mavrel::test

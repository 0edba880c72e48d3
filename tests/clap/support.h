#pragma once
// What the CLAP conformance host's tests share: the file under test, instances
// made through its factory, reference engines holding the same noise words,
// and a reproducible stereo signal.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/stereo_processor.h"
#include "hosting/clap/clap_module.h"

namespace clap_conformance {

using mavrel::hosting::ClapEventList;
using mavrel::hosting::ClapInstance;
using mavrel::hosting::ClapModule;

void setModulePath(std::string path);
const std::string& modulePath();
// The module loaded once for the run (its entry initialised).
ClapModule& module();

// An instance of the one plug-in, after its init.
std::unique_ptr<ClapInstance> makeInstance();

// An instance and an engine that drew the same noise words: both seed from
// rand after srand(seed), which the module and this host share (glibc, or
// msvcrt.dll on Windows).
struct SeededPair {
    std::unique_ptr<ClapInstance> instance;
    mavrel::StereoProcessor reference;
};
SeededPair makeSeededPair(unsigned seed);

// Stereo signal: uniform noise in [-1, 1) with runs of silence and of tiny
// values, from a fixed 64-bit generator, the same on every target.
template <typename Sample>
void fillSignal(std::uint64_t seed, std::vector<Sample>& left, std::vector<Sample>& right);

// Bits of two buffers equal, or the first position where they differ.
template <typename Sample>
testing::AssertionResult sameBits(const std::vector<Sample>& actual, const std::vector<Sample>& expected);

}  // namespace clap_conformance

#!/usr/bin/env bash
# Sets up, builds everything and runs the whole test suite: first a check
# that the sources are laid out as .clang-format says, then the Linux
# targets with clang 14 (once configured, and before they are built, the
# product's sources go through the checks in .clang-tidy), under ASan + UBSan
# (then each fuzz target for a short bounded run) and under TSan, the macOS
# bundle once more with the Ninja generator (build-ninja, its bundle checks
# and the tests that run its code only: both generators must give the same
# bundle), then the default build (Linux, and the Windows builds through
# mingw-w64, whose tests run under wine), so that the log ends with the whole
# suite's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
echo "== format"
bash scripts/check-format.sh
jobs=$(nproc)
for preset in clang asan tsan; do
  echo "== $preset"
  cmake --preset "$preset"
  if [ "$preset" = clang ]; then
    echo "== tidy"
    bash scripts/check-tidy.sh build-clang
  fi
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzz"
ctest --preset fuzz -j "$jobs"
echo "== ninja (macOS bundle)"
cmake --preset ninja
cmake --build --preset ninja --target mavrel_macos mavrel_bundle_code_tests -j "$jobs"
ctest --preset ninja-bundle -j "$jobs"
echo "== default"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

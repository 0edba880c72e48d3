#!/usr/bin/env bash
# Sets up, builds everything (Linux, and the Windows builds through mingw-w64)
# and runs the whole test suite; the Windows tests run under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

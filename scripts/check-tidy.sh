#!/usr/bin/env bash
# Runs the checks in .clang-tidy over the product's sources (engine, core, the
# adapters, the SDK stand-ins, hosting, tools, reference) as a configured build
# folder compiles them, and fails on any finding (.clang-tidy makes every
# warning an error). The folder only needs configuring: its
# compile_commands.json and configured headers are all clang-tidy reads.
#
#   scripts/check-tidy.sh                 # build-clang (the clang preset)
#   scripts/check-tidy.sh build-quick     # or another folder that exports them
#   JOBS=2 scripts/check-tidy.sh          # how many files at once (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-clang}
clang_tidy=${CLANG_TIDY:-clang-tidy-14}
run_clang_tidy=${RUN_CLANG_TIDY:-run-clang-tidy-14}
for tool in "$clang_tidy" "$run_clang_tidy"; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-tidy: $tool not found (apt-get install clang-tidy)" >&2
    exit 2
  fi
done
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: no $build/compile_commands.json (cmake --preset clang writes it)" >&2
  exit 2
fi
# The database's files under the product's folders, by the source folder
# CMake wrote them from; the tests, benchmarks and the VST3 SDK's own sources
# are left out (the tests alone would take longer than the rest of the run).
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
files="^$(printf '%s' "$source" | sed 's/[][\.*^$+?(){}|]/\\&/g')/(engine|core|vst|vst3|clap|lv2|au|sdk|hosting|tools|reference|cmake)/"
count=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | grep -E "$files" | sort -u | wc -l)
# run-clang-tidy echoes each command and clang-tidy counts what it
# suppressed: only findings and errors are shown.
set +e
"$run_clang_tidy" -clang-tidy-binary "$clang_tidy" -p "$build" -j "${JOBS:-$(nproc)}" -quiet "$files" 2>&1 |
  sed -E 's/\x1b\[[0-9;]*m//g' |
  grep -vE "^$clang_tidy |^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter="
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "check-tidy: findings in the product's sources (above); $clang_tidy -p $build FILE checks one file" >&2
  exit 1
fi
echo "check-tidy: $count files of $build as .clang-tidy asks"

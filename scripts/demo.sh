#!/usr/bin/env bash
# Mavrel's main job in one command: set up a fresh Debian/Ubuntu machine, build
# everything, render the built-in test signal through the built VST plug-in and
# draw the plug-in's measured response.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
mkdir -p out
build/tools/mavrel-render --plot out/mavrel-response.svg out/mavrel-demo.wav
echo
echo "Rendered audio: $PWD/out/mavrel-demo.wav"
echo "Response chart: $PWD/out/mavrel-response.svg (open it in a browser)"

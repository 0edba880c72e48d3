#!/bin/sh
# ardour_test.sh HOST_CHECK BUNDLE WORK_DIR
# Renders the test signal through the VST3 bundle with Ardour 7 (its VST3
# scanner must find the plug-in, and the session must load it, not a
# stand-in), with "Freq" at 0.3 set through Ardour's parameter control, saved
# with the session and restored from it. Ardour runs the plug-in on silence
# from the session's load until the export starts, so the output is compared,
# every sample's bits, with the engine's render after the warm-up of silent
# frames that makes the two agree; Ardour's process never calls srand, so the
# noise words are the first two draws of rand's default seed.
set -eu
check=$1 bundle=$2 work=$3
freq=0.3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
"$check" signal "$work/in.wav"
WORK="$work/ardour" sh "$here/../hosts/ardour/render.sh" VST3 "$bundle" "$work/in.wav" "$work/out.wav" "0=$freq"
# Ardour's dummy engine runs in real time: a few seconds at most.
warmup=$("$check" align "$work/in.wav" "$work/out.wav" "$freq" 2000000)
echo "Ardour's output is the engine's after $warmup frames of silence"

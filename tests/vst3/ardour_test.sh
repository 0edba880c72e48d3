#!/bin/sh
# ardour_test.sh HOST_CHECK BUNDLE WORK_DIR
# Renders the test signal twice through the VST3 bundle with Ardour 7 (its
# VST3 scanner must find the plug-in and the session must load it, not a
# stand-in), "Freq" at 0.3 set through Ardour's parameter control, saved with
# the session at once (before the engine has processed a block with it) and
# restored from it, and checks every render bit for bit
# against the engine's own render of the same input after the warm-up of
# silent frames Ardour's pre-roll gave (see tests/hosts/ardour/ardour_test.sh);
# two runs that warmed up alike must be identical.
set -eu
check=$1 bundle=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
freq=0.3
max_warmup=441000
rm -rf "$work"
mkdir -p "$work"
"$check" signal "$work/in.wav"
first=""
for run in 1 2; do
  sh "$here/../hosts/ardour/ardour_render.sh" vst3 "$bundle" "$work/in.wav" "$work/run-$run.wav" "$freq" \
    "$work/run-$run" >/dev/null
  warmup=$("$check" align "$work/in.wav" "$work/run-$run.wav" "$freq" "$max_warmup")
  echo "run $run: exactly the engine's render after a warm-up of $warmup silent frames"
  if [ -n "$first" ] && [ "$first" = "$warmup" ]; then
    "$check" compare "$work/run-1.wav" "$work/run-$run.wav" >/dev/null
    echo "run $run: identical to run 1"
  fi
  first=${first:-$warmup}
done

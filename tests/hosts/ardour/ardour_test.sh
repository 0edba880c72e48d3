#!/bin/sh
# ardour_test.sh HOST_CHECK VST_MODULE LV2_BUNDLE WORK_DIR
# Renders the test signal through Ardour 7 twice with the Linux VST plug-in
# and twice with the LV2 plug-in, and checks every render bit for bit against
# the engine's own render of the same input.
#
# Ardour runs a plug-in on silence through the export's pre-roll before the
# first exported frame, and the plug-in's noise words carry that warm-up into
# every later sample. So each render must be exactly the engine's render
# after some whole number of silent frames (host_check align finds it: a
# wrong count fails within the first frames, the right one must hold for the
# whole file), and all four renders must be identical: the export script
# makes the warm-up the same in every run.
set -eu
check=$1 vst=$2 lv2=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
freq=0.3
max_warmup=441000  # 10 s at 44.1 kHz; Ardour's pre-roll is about 2 s
rm -rf "$work"
mkdir -p "$work"
"$check" signal "$work/in.wav"
for name in vst-1 vst-2 lv2-1 lv2-2; do
  format=${name%-*}
  plugin=$vst
  [ "$format" = lv2 ] && plugin=$lv2
  sh "$here/ardour_render.sh" "$format" "$plugin" "$work/in.wav" "$work/$name.wav" "$freq" "$work/$name" >/dev/null
  warmup=$("$check" align "$work/in.wav" "$work/$name.wav" "$freq" "$max_warmup")
  echo "$name: exactly the engine's render after a warm-up of $warmup silent frames"
  if [ "$name" != vst-1 ]; then
    "$check" compare "$work/vst-1.wav" "$work/$name.wav" >/dev/null
    echo "$name: identical to vst-1"
  fi
done

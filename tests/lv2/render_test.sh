#!/bin/sh
# render_test.sh MAVREL_RENDER HOST_CHECK BUNDLE WORK_DIR
# mavrel-render --format lv2 through the built bundle: bit for bit the VST
# plug-in's single-precision render for the same seed and the engine's own
# render for rand's default seed, mono through both sides; its chart; and a
# clear refusal of what the LV2 path cannot do.
set -eu
render=$1 check=$2 bundle=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$check" signal in.wav
"$render" --format lv2 --seed 77 --freq 0.3 --block 300 in.wav lv2.wav >/dev/null
"$render" --format vst --seed 77 --freq 0.3 --block 300 --precision float in.wav vst.wav >/dev/null
"$check" compare vst.wav lv2.wav

# No --seed: the instance has the first two draws of the default seed; the
# default bundle is the one this build made.
"$render" --format lv2 --freq 0.8 --block 1024 in.wav default.wav >/dev/null
"$check" render in.wav expected.wav 0.8
"$check" compare expected.wav default.wav

# A mono file: both sides get the same signal, the left comes back.
sox in.wav -c 1 mono.wav remix 1
"$render" --format lv2 --plugin "$bundle" --seed 5 mono.wav lv2-mono.wav >/dev/null
"$render" --format vst --seed 5 --precision float mono.wav vst-mono.wav >/dev/null
"$check" compare vst-mono.wav lv2-mono.wav

"$render" --format lv2 --plugin "$bundle/" --plot chart.svg | grep -q "wrote chart" || fail "no chart message"
grep -q "Mavrel.lv2 (LV2)" chart.svg || fail "the chart does not name the LV2 bundle"

# Refusals: one line, the exit status, no output file.
expect() {
  want=$1 text=$2; shift 2
  set +e
  "$render" "$@" >/dev/null 2>err.txt
  rc=$?
  set -e
  [ "$rc" -eq "$want" ] || fail "$* exited $rc, want $want: $(cat err.txt)"
  grep -q "$text" err.txt || fail "$*: message '$(cat err.txt)' lacks '$text'"
  [ ! -e refused.wav ] || fail "$* left refused.wav"
}
: >notes.txt
sox in.wav three.wav remix 1 2 1
expect 2 "the LV2 plug-in renders in single precision only" --format lv2 --precision double in.wav refused.wav
expect 1 "is not an LV2 bundle: it has no manifest.ttl" --format lv2 --plugin notes.txt in.wav refused.wav
expect 1 "cannot load the LV2 bundle 'missing/absent.lv2': No such file" --format lv2 --plugin missing/absent.lv2 in.wav refused.wav
expect 1 "the LV2 plug-in takes mono or stereo" --format lv2 three.wav refused.wav
echo "LV2 renders match"

#!/bin/sh
# host_render_test.sh HOST HOST_CHECK LV2_DIR WORK_DIR
# Renders the test signal through the LV2 bundle in LV2_DIR with a Debian LV2
# host (lv2apply, lv2proc, lv2file or ecasound), each in a fresh process that never
# calls srand, and checks every output sample's bits against the engine's own
# render with the same noise words. A missing host program fails the test.
set -eu
host=$1 check=$2 lv2dir=$3 work=$4
uri=urn:quorlix:mavrel
freq=0.3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export LV2_PATH="$lv2dir"

need() { command -v "$1" >/dev/null 2>&1 || { echo "$1 is not installed (scripts/bootstrap.sh installs it)" >&2; exit 1; }; }
need "$host"

"$check" signal in.wav
draws=0
case "$host" in
  lv2apply) lv2apply -i in.wav -o out.wav -c freq "$freq" "$uri" ;;
  lv2proc) lv2proc -i in.wav -o out.wav -c "freq:$freq" "$uri" ;;
  lv2file) lv2file -i in.wav -o out.wav -p "freq:$freq" "$uri" >/dev/null ;;
  # -f:f32_le: without it ecasound writes 16-bit samples. It makes an instance
  # of its own before the one that processes, so that one has the third and
  # fourth draws of rand.
  ecasound) ecasound -q -f:f32_le,2,44100 -i in.wav -o out.wav "-elv2:$uri,$freq"; draws=2 ;;
  *) echo "unknown host $host" >&2; exit 2 ;;
esac
[ -s out.wav ] || { echo "$host wrote no output" >&2; exit 1; }
"$check" render in.wav expected.wav "$freq" --draws "$draws"
"$check" compare expected.wav out.wav

#!/bin/sh
# render.sh TYPE PLUGIN IN.wav OUT.wav [IDX=VALUE ...]
# Renders IN.wav (stereo) through Ardour 7 without a screen: one session with
# one stereo track holding PLUGIN (TYPE LXVST: a .so; VST3: a .vst3 bundle),
# its parameters set (VST-normalised values), exported from the master bus as
# 32-bit float. Ardour's scanner must report the plug-in ("Found Plugin:"):
# Ardour replaces a plug-in it cannot find by a silent pass-through.
# Everything runs with a private HOME in a scratch folder ($WORK, kept).
set -eu
type=$1 plugin=$(readlink -f "$2") in=$(readlink -f "$3") out=$(readlink -m "$4")
shift 4
here=$(cd "$(dirname "$0")" && pwd)
for tool in ardour7-lua soxi; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
work=${WORK:-$(mktemp -d)}
rm -rf "$work"
mkdir -p "$work/home/.config/ardour7/export" "$work/plugins"
export HOME="$work/home"
cp "$here/probe-f32.format" "$here/probe-f32.preset" "$HOME/.config/ardour7/export/"
cp -r "$plugin" "$work/plugins/"
copy="$work/plugins/$(basename "$plugin")"
# The scan cache keeps whole seconds: the plug-in must be older than the scan.
find "$copy" -exec touch -h -d "@$(( $(date +%s) - 2 ))" {} +
case "$type" in
  LXVST) scanner=ardour-vst-scanner; export LXVST_PATH="$work/plugins" ;;
  VST3) scanner=ardour-vst3-scanner; export VST3_PATH="$work/plugins" ;;
  *) echo "unknown plug-in type $type" >&2; exit 2 ;;
esac
export PLUGIN_TYPE="$type"
# The scanners exit 0 whatever they find.
LD_LIBRARY_PATH=/usr/lib/ardour7 "/usr/lib/ardour7/$scanner" -f "$copy" > "$work/scan.log" 2>&1 || true
grep -q "Found Plugin:" "$work/scan.log" || { cat "$work/scan.log" >&2; echo "Ardour's scanner found no plug-in in $copy" >&2; exit 1; }
frames=$(soxi -s "$in")
rate=$(soxi -r "$in")
timeout 120 ardour7-lua "$here/build.lua" "$work/session" "$copy" "$in" "$frames" "$rate" "$@" > "$work/build.log" 2>&1 \
  || { cat "$work/build.log" >&2; exit 1; }
timeout 120 ardour7-lua "$here/export.lua" "$work/session" "$work/out" render > "$work/export.log" 2>&1 \
  || { cat "$work/export.log" >&2; exit 1; }
grep -q '^exported' "$work/export.log" || { cat "$work/export.log" >&2; echo "Ardour exported nothing" >&2; exit 1; }
mv "$work/out/render.wav" "$out"

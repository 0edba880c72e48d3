#!/bin/sh
# ardour_render.sh vst|lv2|vst3 PLUGIN IN.wav OUT.wav FREQ WORK_DIR
# Renders IN.wav (stereo) through Ardour 7 headless (its Lua session tool on
# the dummy audio backend) with one plug-in on one track and "Freq" at FREQ,
# exported from the master bus as 32-bit float OUT.wav. PLUGIN is the Linux
# VST module (vst), the LV2 bundle folder (lv2) or the VST3 bundle folder
# (vst3). Everything Ardour writes
# (configuration, plug-in cache, session) stays in WORK_DIR, so it runs the
# same as root on a fresh machine, with no screen. Fails when Ardour does not
# find or cannot load the plug-in.
set -eu
format=$1 plugin=$(readlink -f "$2") in=$(readlink -f "$3") out=$(readlink -m "$4") freq=$5 work=$(readlink -m "$6")
here=$(cd "$(dirname "$0")" && pwd)
for tool in ardour7-lua soxi timeout; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
ardour_lib=/usr/lib/ardour7

rm -rf "$work"
mkdir -p "$work/home/.config/ardour7/export" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime"
unset DISPLAY WAYLAND_DISPLAY LV2_PATH LXVST_PATH VST_PATH VST3_PATH || true
cp "$here/mavrel-float.format" "$here/mavrel-float.preset" "$HOME/.config/ardour7/export/"

case "$format" in
  vst)
    # The session tool never scans; it reads the scanner's cache, which is
    # stale when the module is newer than the scan (whole seconds).
    mkdir -p "$work/vst"
    cp "$plugin" "$work/vst/"
    module="$work/vst/$(basename "$plugin")"
    touch -d "@$(( $(date +%s) - 2 ))" "$module"
    export LXVST_PATH="$work/vst" PLUGIN_TYPE=LXVST
    scan=$(LD_LIBRARY_PATH=$ardour_lib "$ardour_lib/ardour-vst-scanner" -f "$module" 2>&1) || true
    case "$scan" in
      *"Found Plugin"*) ;;
      *) echo "Ardour's VST scanner found no plug-in in $module:" >&2; echo "$scan" >&2; exit 1 ;;
    esac
    id=$module
    ;;
  lv2)
    # Ardour finds LV2 bundles through lilv at start (no cache); it reads the
    # URI from the bundle's manifest.
    export LV2_PATH="$(dirname "$plugin")" PLUGIN_TYPE=LV2
    id=$(sed -n 's/^<\([^>]*\)>.*/\1/p' "$plugin/manifest.ttl" | head -n 1)
    [ -n "$id" ] || { echo "no plug-in URI in $plugin/manifest.ttl" >&2; exit 1; }
    ;;
  vst3)
    # As for vst, with the VST3 scanner and the whole bundle.
    mkdir -p "$work/vst3"
    cp -r "$plugin" "$work/vst3/"
    bundle="$work/vst3/$(basename "$plugin")"
    find "$bundle" -exec touch -h -d "@$(( $(date +%s) - 2 ))" {} +
    export VST3_PATH="$work/vst3" PLUGIN_TYPE=VST3
    scan=$(LD_LIBRARY_PATH=$ardour_lib "$ardour_lib/ardour-vst3-scanner" -f "$bundle" 2>&1) || true
    case "$scan" in
      *"Found Plugin"*) ;;
      *) echo "Ardour's VST3 scanner found no plug-in in $bundle:" >&2; echo "$scan" >&2; exit 1 ;;
    esac
    id=$bundle
    ;;
  *) echo "unknown format $format (vst, lv2 or vst3)" >&2; exit 2 ;;
esac

frames=$(soxi -V1 -s "$in")
rate=$(soxi -V1 -r "$in")
timeout 120 ardour7-lua "$here/make_session.lua" "$work/session" "$id" "$in" "$frames" "$rate" "$freq" \
  >"$work/make_session.log" 2>&1 || { cat "$work/make_session.log" >&2; exit 1; }
grep -q '^FAIL' "$work/make_session.log" && { cat "$work/make_session.log" >&2; exit 1; }
# Ardour 7 now and then crashes in its own teardown once the export is done
# (a double free as the session closes, after "Butler drops pool trash"):
# a crash after the script said "exported" leaves a whole file, which is
# checked as any other; a crash before it, or any other failure, fails.
status=0
timeout 120 ardour7-lua "$here/export_session.lua" "$work/session" "$work/out" render \
  >"$work/export.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  if [ "$status" -gt 128 ] && grep -q '^exported ' "$work/export.log"; then
    echo "Ardour ended by signal $((status - 128)) while closing the session, after the export" >&2
  else
    cat "$work/export.log" >&2
    exit 1
  fi
fi
grep -q '^FAIL' "$work/export.log" && { cat "$work/export.log" >&2; exit 1; }
[ -s "$work/out/render.wav" ] || { echo "Ardour exported nothing" >&2; cat "$work/export.log" >&2; exit 1; }
mv "$work/out/render.wav" "$out"
grep '^plugin' "$work/make_session.log" "$work/export.log" || true

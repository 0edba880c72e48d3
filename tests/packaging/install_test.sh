#!/bin/sh
# install_test.sh BUILD_DIR VST_MODULE WORK_DIR
# `cmake --install` in its two layouts and by component: the system layout
# under a prefix (every file, as layouts/install-system.txt), the per-user
# layout when the prefix is the home folder or when MAVREL_INSTALL_LAYOUT
# names it, and one component alone. Installed modules are the built ones.
set -eu
. "$(dirname "$0")/check_lib.sh"
build=$1 vst=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
fresh_folder "$work"
mkdir -p "$work/home"
unset MAVREL_INSTALL_LAYOUT DESTDIR || true
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

cmake --install "$build" --prefix "$work/usr" >/dev/null
listing "$work/usr" | diff -u "$here/layouts/install-system.txt" - || fail "the system layout differs"
cmp "$work/usr/lib/vst/Mavrel.so" "$vst" || fail "the installed VST plug-in is not the built one"
echo "system layout: as layouts/install-system.txt"

HOME=$work/home cmake --install "$build" --prefix "$work/home" --component lv2 >/dev/null
[ "$(listing "$work/home" | tr '\n' ' ')" = "./.lv2 ./.lv2/Mavrel.lv2 ./.lv2/Mavrel.lv2/Mavrel.so ./.lv2/Mavrel.lv2/Mavrel.ttl ./.lv2/Mavrel.lv2/manifest.ttl " ] ||
  fail "--prefix ~ --component lv2 installed: $(listing "$work/home")"
echo "--prefix ~ --component lv2: the LV2 bundle alone, in ~/.lv2"

MAVREL_INSTALL_LAYOUT=user cmake --install "$build" --prefix "$work/other" --component vst >/dev/null
[ "$(listing "$work/other" | tr '\n' ' ')" = "./.vst ./.vst/Mavrel.so " ] ||
  fail "MAVREL_INSTALL_LAYOUT=user --component vst installed: $(listing "$work/other")"
echo "MAVREL_INSTALL_LAYOUT=user --component vst: the VST plug-in alone, in .vst"

if MAVREL_INSTALL_LAYOUT=nonsense cmake --install "$build" --prefix "$work/bad" --component vst >/dev/null 2>&1; then
  fail "an unknown layout was accepted"
fi
echo "an unknown layout is refused"

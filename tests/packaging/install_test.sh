#!/bin/sh
# install_test.sh BUILD_DIR VST_MODULE WORK_DIR
# `cmake --install` in its two layouts and by component: the system layout
# under a prefix (every file, as layouts/install-system.txt), the per-user
# layout when the prefix is the home folder or when MAVREL_INSTALL_LAYOUT
# names it, and each component alone. Installed modules are the built ones.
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

# Each component alone: a part of the system layout, no file in two of them,
# and all of them together every file of the layout.
: >"$work/component-files.txt"
for component in lv2 vst3 clap vst render docs; do
  cmake --install "$build" --prefix "$work/$component" --component "$component" >/dev/null
  listing "$work/$component" >"$work/$component.txt"
  [ -s "$work/$component.txt" ] || fail "--component $component installed nothing"
  if LC_ALL=C comm -23 "$work/$component.txt" "$here/layouts/install-system.txt" | grep .; then
    fail "--component $component installed paths the system layout does not have"
  fi
  (cd "$work/$component" && find . -type f) >>"$work/component-files.txt"
done
LC_ALL=C sort "$work/component-files.txt" >"$work/component-files-sorted.txt"
if uniq -d "$work/component-files-sorted.txt" | grep .; then fail "files installed by two components"; fi
(cd "$work/usr" && find . -type f) | LC_ALL=C sort | diff -u - "$work/component-files-sorted.txt" ||
  fail "the components together do not install every file of the system layout"
echo "each component alone: its own part of the system layout, all of them the whole"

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

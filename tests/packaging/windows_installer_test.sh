#!/bin/sh
# windows_installer_test.sh PACKAGES_ENV SETUP_EXE WINDOWS_BUILD_ROOT WORK_DIR
# The Windows installer as a user runs it, silently, in a fresh wine prefix
# (one prefix for every step; making it is the slow part): every file lands
# where it should with the build's bytes, the 64-bit VST2 plug-in in the
# folder given with /D=, and the uninstall entry is written; the project's
# 64-bit and 32-bit conformance hosts load the installed plug-ins; installed
# again into another folder, the earlier installation goes first; the silent
# uninstaller then leaves no file, no folder and no registry entry behind.
set -eu
. "$(dirname "$0")/check_lib.sh"
config=$1 setup=$2 windows_builds=$3 work=$4
# shellcheck source=/dev/null
. "$config"
fresh_folder "$work"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
c=$WINEPREFIX/drive_c
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mavrel'

# Everything outside the Windows folder, but the folder the uninstaller runs
# from (it copies itself to Temp and is deleted on restart).
snapshot() {
  (cd "$c" && find . -path ./windows -prune -o -print | grep -v '/Temp/~nsu[^/]*\.tmp$' | LC_ALL=C sort) >"$1"
}
snapshot "$work/before.txt"

wine "$setup" /S '/D=C:\Audio\VST2' || fail "the installer failed"
wineserver -w

# Each installed file and the build's one, byte for byte.
while IFS="|" read -r installed built; do
  [ -f "$c/$installed" ] || fail "not installed: C:/$installed"
  cmp "$c/$installed" "$built" || fail "C:/$installed is not the build's $built"
  echo "installed: C:/$installed"
done <<LIST
Audio/VST2/Mavrel64.dll|$vst_win64
Program Files (x86)/Common Files/VST2/Mavrel32.dll|$vst_win32
Program Files/Common Files/VST3/Mavrel.vst3/Contents/x86_64-win/Mavrel.vst3|$vst3_bundle/Contents/x86_64-win/Mavrel.vst3
Program Files/Common Files/VST3/Mavrel.vst3/Contents/x86-win/Mavrel.vst3|$vst3_bundle/Contents/x86-win/Mavrel.vst3
Program Files/Common Files/VST3/Mavrel.vst3/Contents/x86_64-linux/Mavrel.so|$vst3_bundle/Contents/x86_64-linux/Mavrel.so
Program Files/Common Files/CLAP/Mavrel.clap|$clap_win64
Program Files (x86)/Common Files/CLAP/Mavrel.clap|$clap_win32
Program Files/Mavrel/LICENSE.txt|$source_dir/LICENSE
LIST
[ -f "$c/Program Files/Mavrel/uninstall.exe" ] || fail "no uninstaller"
# Nothing else: the new paths are exactly those files and their folders.
snapshot "$work/installed.txt"
LC_ALL=C comm -13 "$work/before.txt" "$work/installed.txt" >"$work/added.txt"
diff -u "$(dirname "$0")/layouts/windows-installed.txt" "$work/added.txt" ||
  fail "the installer's new paths differ from layouts/windows-installed.txt"
wine reg query "$key" /reg:64 >"$work/registry.txt" 2>&1 || fail "no uninstall entry $key"
grep -q 'DisplayName.*Mavrel' "$work/registry.txt" || fail "the uninstall entry has no DisplayName"
echo "uninstall entry: $key"

# The project's hosts load what was installed.
host() {
  wine "$windows_builds/$1/tests/$2" "$3" >"$work/host.txt" 2>&1 || { cat "$work/host.txt" >&2; fail "$1 $2 on $3"; }
  echo "$1 $2: $(tail -n 1 "$work/host.txt" | tr -d '\r') with $3"
}
host x64 vst/vst_conformance.exe 'C:\Audio\VST2\Mavrel64.dll'
host x86 vst/vst_conformance.exe 'C:\Program Files (x86)\Common Files\VST2\Mavrel32.dll'
host x64 vst3/vst3_conformance.exe 'C:\Program Files\Common Files\VST3\Mavrel.vst3'
host x86 vst3/vst3_conformance.exe 'C:\Program Files\Common Files\VST3\Mavrel.vst3'
host x64 clap/clap_conformance.exe 'C:\Program Files\Common Files\CLAP\Mavrel.clap'
host x86 clap/clap_conformance.exe 'C:\Program Files (x86)\Common Files\CLAP\Mavrel.clap'

# Installed again into another VST2 folder: the earlier installation goes
# first, whole (with the VST2 folder it had made), so the paths are those of
# one installation into the new folder, and the uninstaller below removes it.
wine "$setup" /S '/D=C:\Audio\Other' || fail "the installer failed over an earlier installation"
wineserver -w
snapshot "$work/reinstalled.txt"
sed 's#^\./Audio/VST2#./Audio/Other#' "$work/installed.txt" | LC_ALL=C sort >"$work/expected-reinstalled.txt"
diff -u "$work/expected-reinstalled.txt" "$work/reinstalled.txt" ||
  fail "installed again into C:/Audio/Other, the paths are not one installation's there"
cmp "$c/Audio/Other/Mavrel64.dll" "$vst_win64" || fail "C:/Audio/Other/Mavrel64.dll is not the build's"
echo "installed again into C:/Audio/Other: the earlier installation removed first"

wine 'C:\Program Files\Mavrel\uninstall.exe' /S || fail "the uninstaller failed"
wineserver -w
wineboot -r >/dev/null 2>&1  # a restart: the uninstaller's own copy in Temp goes
wineserver -w
snapshot "$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" || fail "the uninstaller left paths behind (+) or removed others (-)"
if wine reg query "$key" /reg:64 >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
echo "uninstalled: no file, folder or registry entry left"

#!/bin/sh
# deb_test.sh DEB BUILD_RENDER WORK_DIR
# The Debian package as a user gets it: its control fields and contents, no
# lintian errors, then unpacked into a scratch root: its plug-in modules need
# only libc (their C++ run-time is linked in), LV2 hosts find the plug-in
# there through lilv, Ardour's VST3 and VST scanners find the plug-ins in
# their installed folders, and the packaged mavrel-render, taking the
# installed plug-ins by default, renders the demo bit for bit as the build's
# renderer does with the build's plug-ins.
set -eu
. "$(dirname "$0")/check_lib.sh"
deb=$1 build_render=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
fresh_folder "$work"
root=$work/root

# Control fields: the renderer's libraries are computed, nothing else is needed.
info=$(dpkg --info "$deb")
for field in "Package: mavrel" "Architecture: amd64" "Section: sound"; do
  echo "$info" | grep -q "^ $field\$" || fail "dpkg --info has no '$field'"
done
depends=$(echo "$info" | sed -n 's/^ Depends: //p')
for library in libc6 libsndfile1 liblilv-0-0; do
  echo "$depends" | grep -q "\\b$library (>=" || fail "Depends lacks $library: $depends"
done
echo "Depends: $depends"

# Contents: exactly the expected files and folders, owned by root, fixed modes.
dpkg --contents "$deb" | awk '{print $1, $2, $6}' >"$work/contents.txt"
diff -u "$here/layouts/deb.txt" "$work/contents.txt" || fail "dpkg --contents differs from layouts/deb.txt"
echo "contents: as layouts/deb.txt"

lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt" >&2; fail "lintian reports errors"; }
echo "lintian: no errors ($(grep -c '^W:' "$work/lintian.txt" || true) warnings)"

dpkg-deb -x "$deb" "$root"

# The plug-ins carry their C++ run-time inside: each module needs only libc
# (libm, the dynamic loader), so it loads in a host built against any C++
# run-time, and dpkg-shlibdeps, given the modules alone, computes libc6 alone.
# The package's other dependencies are the renderer's.
modules=$(find "$root/usr/lib" -type f \( -name '*.so' -o -name '*.clap' \) | sort)
[ -n "$modules" ] || fail "no plug-in module in the package"
for module in $modules; do
  needed=$(objdump -p "$module" | awk '$1 == "NEEDED" {print $2}' | sort | tr '\n' ' ')
  for library in $needed; do
    case $library in
      libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) ;;
      *) fail "${module#"$root"} needs $library (needs: $needed)" ;;
    esac
  done
  echo "${module#"$root"} needs: $needed"
done
mkdir -p "$work/shlibdeps/debian" && : >"$work/shlibdeps/debian/control"
# shellcheck disable=SC2086 # one argument per module
(cd "$work/shlibdeps" && dpkg-shlibdeps -O $modules >substvars 2>errors) ||
  { cat "$work/shlibdeps/errors" >&2; fail "dpkg-shlibdeps failed on the plug-ins"; }
plugin_depends=$(sed -n 's/^shlibs:Depends=//p' "$work/shlibdeps/substvars")
echo "$plugin_depends" | grep -Eqx 'libc6 \(>= [0-9.]+\)' || fail "the plug-ins alone depend on: $plugin_depends"
echo "the plug-ins alone depend on: $plugin_depends"

# LV2: lilv finds the plug-in in the installed folder only.
LV2_PATH=$root/usr/lib/lv2 lv2ls | grep -qx 'urn:quorlix:mavrel' || fail "lv2ls does not list urn:quorlix:mavrel"
LV2_PATH=$root/usr/lib/lv2 lv2info urn:quorlix:mavrel >"$work/lv2info.txt" || fail "lv2info failed"
grep -q "$root/usr/lib/lv2/Mavrel.lv2/Mavrel.so" "$work/lv2info.txt" || fail "lv2info names another binary"
echo "lv2ls/lv2info: urn:quorlix:mavrel in $root/usr/lib/lv2"

# Ardour's scanners, with their cache in the scratch folder.
ardour_lib=/usr/lib/ardour7
mkdir -p "$work/home"
scan() {
  HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
    LD_LIBRARY_PATH=$ardour_lib "$ardour_lib/$1" -f "$2" 2>&1 | grep -q "Found Plugin" ||
    fail "Ardour's $1 found no plug-in in $2"
  echo "$1: found the plug-in in $2"
}
scan ardour-vst3-scanner "$root/usr/lib/vst3/Mavrel.vst3"
scan ardour-vst-scanner "$root/usr/lib/vst/Mavrel.so"

# The packaged renderer, each format by default from the installed folders.
for format in vst lv2 clap vst3; do
  renders_as "$root/usr/bin/mavrel-render" "$format" "$root/usr/lib/$format/Mavrel" "$build_render" "$work"
  echo "mavrel-render --format $format: the installed plug-in's render is the build's, bit for bit"
done

#!/bin/sh
# archives_test.sh PACKAGES_ENV PACKAGE_DIR WORK_DIR
# The archives as a user unpacks them: SHA256SUMS holds every package and
# matches it; each archive's members, their modes and owners are exactly its
# layout (layouts/*.txt) under one top folder named for the package; the
# per-user archive holds the Debian package's files, byte for byte, and its
# renderer finds its plug-ins in the per-user folders; the
# Windows and macOS archives hold the build's files, byte for byte.
set -eu
. "$(dirname "$0")/check_lib.sh"
config=$1 packages=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
. "$config"
fresh_folder "$work"
linux=$name-$version-linux-x86_64
windows_zip=$name-$version-windows
macos_zip=$name-$version-macos

(cd "$packages" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the packages"
(cd "$packages" && ls | grep -v '^SHA256SUMS$') >"$work/packages.txt"
awk '{print $2}' "$packages/SHA256SUMS" | diff -u "$work/packages.txt" - || fail "SHA256SUMS does not list every package"
echo "SHA256SUMS: $(wc -l <"$packages/SHA256SUMS") packages, all matching"

# same_layout NAME LISTING: LISTING ("mode owner path" lines) under top folder
# NAME is layouts/NAME-with-the-version-taken-out.txt.
same_layout() {
  layout=$here/layouts/$(echo "$1" | sed "s/-$version//").txt
  sed -n "s|^\\([^ ]* [^ ]*\\) $1/|\\1 |p" "$2" >"$2.inner"
  [ "$(grep -vc " $1/" "$2")" -eq 0 ] || { cat "$2" >&2; fail "$1: members outside the top folder $1/"; }
  diff -u "$layout" "$2.inner" || fail "$1: its members differ from $layout"
  echo "$1: laid out as $(basename "$layout")"
}

tar -tvzf "$packages/$linux.tar.gz" | awk '{print $1, $2, $6}' >"$work/linux.txt"
same_layout "$linux" "$work/linux.txt"
mkdir -p "$work/linux" "$work/deb"
tar -xzf "$packages/$linux.tar.gz" -C "$work/linux"
dpkg-deb -x "$packages/${name}_${version}_amd64.deb" "$work/deb"
while read -r archived packaged; do
  cmp "$work/linux/$linux/$archived" "$work/deb/usr/$packaged" || fail "$archived differs from the .deb's usr/$packaged"
done <<LIST
.lv2/Mavrel.lv2/Mavrel.so lib/lv2/Mavrel.lv2/Mavrel.so
.lv2/Mavrel.lv2/Mavrel.ttl lib/lv2/Mavrel.lv2/Mavrel.ttl
.lv2/Mavrel.lv2/manifest.ttl lib/lv2/Mavrel.lv2/manifest.ttl
.vst3/Mavrel.vst3/Contents/x86_64-linux/Mavrel.so lib/vst3/Mavrel.vst3/Contents/x86_64-linux/Mavrel.so
.clap/Mavrel.clap lib/clap/Mavrel.clap
.vst/Mavrel.so lib/vst/Mavrel.so
.local/bin/mavrel-render bin/mavrel-render
LIST
echo "$linux: the .deb's files, byte for byte"

# Unpacked, the per-user archive's renderer takes the plug-ins of the per-user
# folders beside it by default, and renders as the .deb's renderer does with
# the system folders.
user=$work/linux/$linux
for format in vst lv2 clap vst3; do
  renders_as "$user/.local/bin/mavrel-render" "$format" "$user/.$format/Mavrel" "$work/deb/usr/bin/mavrel-render" "$work"
done
echo "$linux: its renderer takes its plug-ins from the per-user folders"

# zip_listing ZIP OUT: "mode unx path" per member.
zip_listing() { unzip -Z "$1" | awk '$3 == "unx" {print $1, $3, $NF}' >"$2"; }

if [ "$windows" = ON ]; then
  zip_listing "$packages/$windows_zip.zip" "$work/windows.txt"
  same_layout "$windows_zip" "$work/windows.txt"
  unzip -q "$packages/$windows_zip.zip" -d "$work/windows"
  top=$work/windows/$windows_zip
  for pair in "VST2-64bit/Mavrel64.dll|$vst_win64" "VST2-32bit/Mavrel32.dll|$vst_win32" \
              "CLAP-64bit/Mavrel.clap|$clap_win64" "CLAP-32bit/Mavrel.clap|$clap_win32" \
              "VST3/Mavrel.vst3/Contents/x86_64-win/Mavrel.vst3|$vst3_bundle/Contents/x86_64-win/Mavrel.vst3" \
              "VST3/Mavrel.vst3/Contents/x86-win/Mavrel.vst3|$vst3_bundle/Contents/x86-win/Mavrel.vst3" \
              "VST3/Mavrel.vst3/Contents/x86_64-linux/Mavrel.so|$vst3_bundle/Contents/x86_64-linux/Mavrel.so" \
              "LICENSE.txt|$source_dir/LICENSE"; do
    cmp "$top/${pair%%|*}" "${pair#*|}" || fail "$windows_zip: ${pair%%|*} is not the build's"
  done
  echo "$windows_zip: the build's files, byte for byte"
fi

if [ "$macos" = ON ]; then
  zip_listing "$packages/$macos_zip.zip" "$work/macos.txt"
  same_layout "$macos_zip" "$work/macos.txt"
  unzip -q "$packages/$macos_zip.zip" -d "$work/macos"
  diff -r "$work/macos/$macos_zip/Mavrel.component" "$macos_bundle" || fail "$macos_zip: Mavrel.component is not the build's"
  grep -q 'auval -v aufx kzdw Qrlx' "$work/macos/$macos_zip/INSTALL.txt" || fail "$macos_zip: the note lacks auval"
  grep -q 'xattr -d com.apple.quarantine' "$work/macos/$macos_zip/INSTALL.txt" || fail "$macos_zip: the note lacks xattr"
  echo "$macos_zip: the build's Mavrel.component, byte for byte"
fi

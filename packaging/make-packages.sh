#!/usr/bin/env bash
# make-packages.sh CONFIG OUT_DIR
# Makes every package of a built tree into OUT_DIR (emptied first), and
# SHA256SUMS beside them. CONFIG is <build>/packaging/packages.env, written by
# cmake/Packaging.cmake. Run by `cmake --build <build> --target packages`.
#
# Reproducible: the same build gives the same bytes. Every member's time is
# SOURCE_DATE_EPOCH (from the environment, else the commit's time), members
# are stored in sorted order, owned by root, with fixed modes; zip and makensis
# run in UTC.
set -euo pipefail
config=$1 out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
. "$config"
export LC_ALL=C TZ=UTC
umask 022
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -c safe.directory="$source_dir" -C "$source_dir" log -1 --format=%ct 2>/dev/null) || {
    echo "SOURCE_DATE_EPOCH is not set and $source_dir is not a git checkout" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
for tool in cpack dpkg-deb dpkg-shlibdeps zip sha256sum; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
if [ "$windows" = ON ]; then
  command -v makensis >/dev/null || { echo "makensis is missing (scripts/bootstrap.sh installs nsis)" >&2; exit 1; }
fi

rm -rf "$out" "$work_dir/cpack" "$work_dir/stage"
mkdir -p "$out" "$work_dir/stage"
stage=$work_dir/stage

# Times, modes: what every archive member gets.
normalize() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -exec chmod 644 {} +
  for executable in "${@:2}"; do chmod 755 "$executable"; done
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# zip_tree DIR ARCHIVE: DIR (its name at the top) into ARCHIVE, files only,
# sorted, without extra attributes (owners, Unix times).
zip_tree() {
  (cd "$(dirname "$1")" && find "$(basename "$1")" -type f | sort | zip -X -q -D "$2" -@)
}

# Linux: the .deb (system layout) and the .tar.gz (per-user layout), by CPack.
# Its archive writer takes SOURCE_DATE_EPOCH for every time it writes, and the
# Debian generator sorts the members; the archive generator stores them in
# the order the file system lists them, so the .tar.gz is written again from
# cpack's staging folder, sorted.
cpack --config "$cpack_config" -B "$work_dir/cpack" >"$work_dir/cpack.log" 2>&1 || {
  cat "$work_dir/cpack.log" >&2; exit 1; }
mv "$work_dir/cpack/${name}_${version}_amd64.deb" "$out/"
archive=$name-$version-linux-x86_64
tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --mode=u=rwX,go=rX -C "$work_dir/cpack/_CPack_Packages/Linux/TGZ" -cf - "$archive" | gzip -9n >"$out/$archive.tar.gz"

# Windows: the binaries as a plain .zip, and the installer.
if [ "$windows" = ON ]; then
  windows_stage=$stage/$name-$version-windows
  mkdir -p "$windows_stage/VST2-64bit" "$windows_stage/VST2-32bit" "$windows_stage/VST3" \
           "$windows_stage/CLAP-64bit" "$windows_stage/CLAP-32bit"
  cp "$vst_win64" "$windows_stage/VST2-64bit/"
  cp "$vst_win32" "$windows_stage/VST2-32bit/"
  cp "$clap_win64" "$windows_stage/CLAP-64bit/"
  cp "$clap_win32" "$windows_stage/CLAP-32bit/"
  # The VST3 bundle whole, as built: it holds every platform's binary.
  cp -r "$vst3_bundle" "$windows_stage/VST3/"
  cp "$here/windows/INSTALL.txt" "$windows_stage/"
  cp "$source_dir/LICENSE" "$windows_stage/LICENSE.txt"
  normalize "$windows_stage"
  zip_tree "$windows_stage" "$out/$name-$version-windows.zip"
  makensis -V2 -INPUTCHARSET UTF8 "-DVERSION=$version" "-DSTAGE=$windows_stage" \
    "-DOUTFILE=$out/$name-$version-windows-setup.exe" "$here/windows/mavrel.nsi" >"$work_dir/makensis.log" 2>&1 || {
    cat "$work_dir/makensis.log" >&2; exit 1; }
fi

# macOS: the component and its install note.
if [ "$macos" = ON ]; then
  macos_stage=$stage/$name-$version-macos
  mkdir -p "$macos_stage"
  cp -r "$macos_bundle" "$macos_stage/"
  cp "$here/macos/INSTALL.txt" "$macos_stage/"
  cp "$source_dir/LICENSE" "$macos_stage/LICENSE.txt"
  normalize "$macos_stage" "$macos_stage/Mavrel.component/Contents/MacOS/Mavrel"
  zip_tree "$macos_stage" "$out/$name-$version-macos.zip"
fi

(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort | xargs sha256sum > SHA256SUMS)
echo "packages in $out:"
cat "$out/SHA256SUMS"

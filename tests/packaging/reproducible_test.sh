#!/bin/sh
# reproducible_test.sh MAKE_PACKAGES PACKAGES_ENV PACKAGE_DIR WORK_DIR
# Making the packages again, later, under another umask and time zone, gives
# the same bytes as the packages in PACKAGE_DIR.
set -eu
make_packages=$1 config=$2 packages=$3 work=$4
rm -rf "$work"
(umask 077 && TZ=Pacific/Kiritimati bash "$make_packages" "$config" "$work" >/dev/null)
diff -u "$packages/SHA256SUMS" "$work/SHA256SUMS" || { echo "FAIL: the packages differ when made again" >&2; exit 1; }
echo "made again: the same bytes"
cat "$work/SHA256SUMS"

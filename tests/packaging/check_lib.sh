# Sourced by the package checks: fail with a reason, and a fresh work folder.
fail() { echo "FAIL: $*" >&2; exit 1; }
fresh_folder() { rm -rf "$1" && mkdir -p "$1"; }

# Sourced by the package checks: fail with a reason, a fresh work folder, and
# an installed renderer's default render.
fail() { echo "FAIL: $*" >&2; exit 1; }
fresh_folder() { rm -rf "$1" && mkdir -p "$1"; }

# renders_as RENDER FORMAT MODULE OTHER_RENDER WORK: RENDER, as installed,
# takes the FORMAT plug-in at MODULE (a path or its start) by default and
# renders the built-in signal bit for bit as OTHER_RENDER does by default.
renders_as() {
  "$1" --format "$2" "$5/installed-$2.wav" >"$5/installed-$2.txt"
  grep -q "module   $3" "$5/installed-$2.txt" ||
    fail "$1 did not take the $2 plug-in at $3: $(cat "$5/installed-$2.txt")"
  "$4" --format "$2" "$5/other-$2.wav" >/dev/null
  cmp "$5/installed-$2.wav" "$5/other-$2.wav" || fail "$1 and $4 render --format $2 differently"
}

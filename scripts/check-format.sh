#!/usr/bin/env bash
# Checks that the tree's C++ sources are laid out as .clang-format says (the
# root file, and the folders' own where they have one), and names every file
# that is not. With --fix, formats those files in place instead.
#
#   scripts/check-format.sh          # exit 1 and a list when a file differs
#   scripts/check-format.sh --fix    # rewrite the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: $clang_format not found (apt-get install clang-format)" >&2
  exit 2
fi
fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac
# Tracked C++ sources; the fuzz corpora hold inputs, not code.
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' ':!:tests/fuzz/corpus/**')
if [ "$fix" = 1 ]; then
  "$clang_format" -i --style=file "${files[@]}"
  exit 0
fi
differ=()
for file in "${files[@]}"; do
  if ! "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    differ+=("$file")
  fi
done
if [ "${#differ[@]}" -gt 0 ]; then
  printf '%s\n' "${differ[@]}"
  echo "check-format: ${#differ[@]} of ${#files[@]} files differ from .clang-format (scripts/check-format.sh --fix formats them)" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format lays them out"

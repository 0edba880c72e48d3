#!/bin/sh
# validate_test.sh BUNDLE: every Turtle file of the bundle must parse (serdi;
# lv2_validate answers 0 even for a file it cannot read) and satisfy the LV2
# schemas installed with lv2-dev (lv2_validate runs sord_validate over them).
set -eu
bundle=$1
for tool in serdi lv2_validate sord_validate; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
set -- "$bundle"/*.ttl
[ -f "$1" ] || { echo "no Turtle files in $bundle" >&2; exit 1; }
for ttl in "$@"; do
  serdi -q -i turtle -o ntriples "$ttl" >/dev/null || { echo "serdi: $ttl is not valid Turtle" >&2; exit 1; }
done
report=$(lv2_validate "$@" 2>&1) || { echo "$report" >&2; exit 1; }
echo "$report"
case "$report" in
  *"Found 0 errors"*) ;;
  *) echo "lv2_validate reported problems" >&2; exit 1 ;;
esac
case "$report" in
  *warning*) echo "lv2_validate warned" >&2; exit 1 ;;
esac

#!/usr/bin/env bash
# bench/render_many.sh [MAVREL_RENDER] [FILES] [JOBS]
# How much faster `mavrel-render INPUT... --output-dir DIR --jobs N` renders a
# folder than one process per file: makes FILES mixed files (6 s each: the
# built-in signal as 16-bit WAV, 24-bit AIFF, FLAC and float WAV, mono and
# stereo), then times a shell loop of single-file renders, --jobs 1 and
# --jobs JOBS (default: the number of cores), and checks that all three wrote
# the same bytes. One damaged file among them must fail alone (exit status 1,
# no output for it), and the last run's JSON report must hold one line per
# file that a script can read. A measurement to read, not a test: nothing
# fails on a time.
set -euo pipefail
tool=$(readlink -f "${1:-build/tools/mavrel-render}")
files=${2:-100}
jobs=${3:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/loop" "$work/one" "$work/many"

kinds=("wav --subtype pcm16" "aiff --subtype pcm24" "flac --subtype pcm16" "wav --subtype float")
"$tool" --subtype float "$work/signal.wav" >/dev/null
for ((i = 0; i < files; i++)); do
  read -r ext subtype_option subtype <<<"${kinds[i % 4]}"
  "$tool" --freq "0.$((i % 9 + 1))" $subtype_option "$subtype" "$work/signal.wav" "$work/in/take$i.$ext" >/dev/null
done
# Cut short inside its header: libsndfile cannot read it.
head -c 30 "$work/in/take0.wav" >"$work/in/damaged.wav"
frames=$(( files * 6 * 44100 ))

seconds() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

start=$(date +%s.%N)
for f in "$work"/in/*; do "$tool" --freq 0.4 "$f" "$work/loop/$(basename "$f")" >/dev/null 2>&1 || true; done
loop=$(seconds "$start")
# Each run must end with status 1: the damaged file, and nothing else, failed.
expect_one_failure() { [ "$1" -eq 1 ] || { echo "$2 ended with status $1, not 1" >&2; exit 1; }; }
start=$(date +%s.%N)
status=0
"$tool" --freq 0.4 --jobs 1 --output-dir "$work/one" "$work"/in/* 2>/dev/null || status=$?
one=$(seconds "$start")
expect_one_failure "$status" "--jobs 1"
start=$(date +%s.%N)
status=0
"$tool" --freq 0.4 --jobs "$jobs" --output-dir "$work/many" --json="$work/report.json" "$work"/in/* \
  2>/dev/null || status=$?
many=$(seconds "$start")
expect_one_failure "$status" "--jobs $jobs"

diff -r "$work/loop" "$work/one" >/dev/null && diff -r "$work/loop" "$work/many" >/dev/null ||
  { echo "the three renders differ" >&2; exit 1; }
[ ! -e "$work/many/damaged.wav" ] && [ "$(ls -A "$work/many" | wc -l)" -eq "$files" ] ||
  { echo "the outputs are not exactly the $files good files" >&2; exit 1; }
python3 - "$work/report.json" "$files" <<'PY' || exit 1
import json, sys
reports = [json.loads(line) for line in open(sys.argv[1])]
failed = [r for r in reports if "error" in r]
rendered = [r for r in reports if "error" not in r and r["frames"] == 6 * 44100]
if len(reports) != int(sys.argv[2]) + 1 or len(rendered) != int(sys.argv[2]) or \
        [r["input"].rsplit("/", 1)[-1] for r in failed] != ["damaged.wav"]:
    sys.exit("the JSON report does not hold one line per file, the damaged one failed")
PY
printf '%d files and a damaged one (failed alone), %d frames, on %d cores (load %s)\n' "$files" "$frames" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
printf '  one process per file   %6.2f s\n' "$loop"
printf '  --jobs 1               %6.2f s  (%sx the loop)\n' "$one" "$(ratio "$loop" "$one")"
printf '  --jobs %-3d             %6.2f s  (%sx the loop, %sx --jobs 1)\n' "$jobs" "$many" \
  "$(ratio "$loop" "$many")" "$(ratio "$one" "$many")"

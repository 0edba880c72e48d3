#!/usr/bin/env bash
# bench/render_many.sh [MAVREL_RENDER] [FILES] [JOBS]
# How much faster `mavrel-render INPUT... --output-dir DIR --jobs N` renders a
# folder than one process per file: makes FILES mixed files (6 s each: the
# built-in signal as 16-bit WAV, 24-bit AIFF, FLAC and float WAV, mono and
# stereo), then times a shell loop of single-file renders, --jobs 1 and
# --jobs JOBS (default: the number of cores), and checks that all three wrote
# the same bytes. A measurement to read, not a test: nothing fails on a time.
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
frames=$(( files * 6 * 44100 ))

seconds() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

start=$(date +%s.%N)
for f in "$work"/in/*; do "$tool" --freq 0.4 "$f" "$work/loop/$(basename "$f")" >/dev/null; done
loop=$(seconds "$start")
start=$(date +%s.%N)
"$tool" --freq 0.4 --jobs 1 --output-dir "$work/one" "$work"/in/* 2>/dev/null
one=$(seconds "$start")
start=$(date +%s.%N)
"$tool" --freq 0.4 --jobs "$jobs" --output-dir "$work/many" "$work"/in/* 2>/dev/null
many=$(seconds "$start")

diff -r "$work/loop" "$work/one" >/dev/null && diff -r "$work/loop" "$work/many" >/dev/null ||
  { echo "the three renders differ" >&2; exit 1; }
printf '%d files, %d frames, on %d cores (load %s)\n' "$files" "$frames" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
printf '  one process per file   %6.2f s\n' "$loop"
printf '  --jobs 1               %6.2f s  (%sx the loop)\n' "$one" "$(ratio "$loop" "$one")"
printf '  --jobs %-3d             %6.2f s  (%sx the loop, %sx --jobs 1)\n' "$jobs" "$many" \
  "$(ratio "$loop" "$many")" "$(ratio "$one" "$many")"

#!/usr/bin/env bash
# bench/instances_processes.sh [INSTANCES_BENCH] [N] [FORMATS]
# The control for instances_bench's threads: N separate processes of one
# instance each, started together, which share nothing of the product at all
# (no module copy, no heap, no global). Prints per format the sum of their
# rates beside instances_bench's N threads of one process, run right after.
# What the machine itself shares between busy cores (a virtual machine's
# CPUs on one physical core, memory bandwidth, clock) slows both alike; what
# the instances share through the product slows only the threads. So the
# threads' figure should match the processes' within noise.
# A measurement to read, not a test: nothing fails on a time.
set -euo pipefail
bench=$(readlink -f "${1:-build/bench/instances_bench}")
n=${2:-$(nproc)}
formats=${3:-"vst clap vst3 lv2 au"}
seconds=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The rate, in M frames/s, of the table row of FORMAT with N threads.
rate_of() { awk -v f="$1" -v n="$2" '$1 == f && $2 == n { print $3 }' "$3"; }

printf '%-8s %4s %22s %22s %8s\n' format N "processes M frames/s" "threads M frames/s" ratio
for format in $formats; do
  for ((i = 0; i < n; i++)); do
    "$bench" --threads 1 --benchmark_filter="^$format/" --benchmark_min_time=$seconds >"$work/$i" 2>&1 &
  done
  wait
  processes=0
  for ((i = 0; i < n; i++)); do
    processes=$(awk -v sum="$processes" -v r="$(rate_of "$format" 1 "$work/$i")" 'BEGIN { print sum + r }')
  done
  "$bench" --threads "$n" --benchmark_filter="^$format/real_time/threads:(1|$n)\$" \
    --benchmark_min_time=$seconds >"$work/threads" 2>&1
  threads=$(rate_of "$format" "$n" "$work/threads")
  awk -v f="$format" -v n="$n" -v p="$processes" -v t="${threads:-0}" \
    'BEGIN { printf "%-8s %4d %22.2f %22.2f %8.3f\n", f, n, p, t, (p > 0 ? t / p : 0) }'
done

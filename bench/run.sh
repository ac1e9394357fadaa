#!/bin/bash
# Runs every bench/*.ps program and prints nanoseconds per iteration.
#
# A program reads its iteration count from N (defined with -dN=...), and its
# first line may say "% iterations: <count>" to choose the count. Each program
# runs with N and with N=0, best of three, and the difference is divided by
# N, so start-up and set-up costs drop out. Start-up itself is measured as
# the time of `yv -q` running the initialization file and exiting, and
# scanning as megabytes per second over generated files.
set -euo pipefail
yv=${1:-build/yv}
dir=$(cd "$(dirname "$0")" && pwd)

now_ns() { date +%s%N; }

best_of() {  # best_of runs cmd... : the shortest wall time in ns
  local runs=$1; shift
  local best=
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(now_ns)
    "$@" </dev/null >/dev/null
    t1=$(now_ns)
    local t=$((t1 - t0))
    if [[ -z $best || $t -lt $best ]]; then best=$t; fi
  done
  echo "$best"
}

printf '%-28s %14s %12s\n' benchmark iterations ns/iteration
for prog in "$dir"/*.ps; do
  name=$(basename "$prog" .ps)
  n=$(sed -n '1s/^% iterations: *\([0-9]*\).*/\1/p' "$prog")
  n=${n:-1000000}
  full=$(best_of 3 "$yv" -q -dN="$n" "$prog")
  base=$(best_of 3 "$yv" -q -dN=0 "$prog")
  per=$(awk -v a="$full" -v b="$base" -v n="$n" 'BEGIN { printf "%.1f", (a - b) / n }')
  printf '%-28s %14s %12s\n' "$name" "$n" "$per"
done
# Scanning throughput over generated files of several megabytes.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$dir/gen_scan.py" "$scratch" 16 >/dev/null
: >"$scratch/empty.ps"
empty=$(best_of 3 "$yv" -q "$scratch/empty.ps")
for input in scan_literals scan_mixed; do
  file="$scratch/$input.ps"
  t=$(best_of 3 "$yv" -q "$file")
  bytes=$(stat -c %s "$file")
  awk -v n="$input (MB/s)" -v b="$bytes" -v t="$t" -v e="$empty" \
    'BEGIN { printf "%-28s %14d %12.0f\n", n, b, b / ((t - e) / 1e9) / 1e6 }'
done

startup=$(best_of 20 "$yv" -q)
awk -v t="$startup" 'BEGIN { printf "%-28s %14s %9.2f ms\n", "startup (init file, exit)", 1, t / 1e6 }'

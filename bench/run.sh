#!/bin/bash
# Runs every bench/*.ps program and prints nanoseconds per iteration.
#
# A program reads its iteration count from N (defined with -dN=...), and its
# first line may say "% iterations: <count>" to choose the count. Each program
# runs with N and with N=0, best of three by processor time, and the
# difference is divided by N, so start-up and set-up costs drop out. Start-up itself is measured as
# the time of `yv -q` running the initialization file and exiting, and
# scanning as megabytes per second over generated files.
#
# A program with a Lua peer (bench/<name>.lua, taking N as its argument)
# runs beside it in the same way, and the last column is yv's time over
# Lua's. BENCH_RUNS sets the number of runs of which the best counts (3).
# BENCH_ONLY (an extended regular expression) limits the programs
# run and skips the scanning and start-up figures. LUA chooses the Lua 5.4
# binary; without one the peers are skipped.
set -euo pipefail
yv=${1:-build/yv}
dir=$(cd "$(dirname "$0")" && pwd)
runs=${BENCH_RUNS:-3}
lua=${LUA:-$(command -v lua5.4 || true)}
if [[ -z $lua ]]; then
  echo "lua5.4 not found (apt-get install lua5.4): Lua peers skipped"
fi

now_ns() { date +%s%N; }

# best_cpu runs cmd... : the smallest processor time (user + system) in ns,
# which a machine shared with other jobs disturbs less than the wall time.
best_cpu() {
  local runs=$1; shift
  local best=
  for ((i = 0; i < runs; i++)); do
    local t
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" </dev/null >/dev/null 2>&1; } 2>&1 )
    t=$(awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.0f", (a[1] + a[2]) * 1e9 }')
    if [[ -z $best || $t -lt $best ]]; then best=$t; fi
  done
  echo "$best"
}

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

# per_iteration full base n: nanoseconds per iteration, start-up subtracted
per_iteration() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.1f", (a - b) / n }'; }

printf '%-28s %14s %12s %12s %8s\n' benchmark iterations ns/iteration lua-ns/iter yv/lua
for prog in "$dir"/*.ps; do
  name=$(basename "$prog" .ps)
  if [[ -n ${BENCH_ONLY:-} && ! $name =~ ^(${BENCH_ONLY})$ ]]; then continue; fi
  n=$(sed -n '1s/^% iterations: *\([0-9]*\).*/\1/p' "$prog")
  n=${n:-1000000}
  full=$(best_cpu "$runs" "$yv" -q -dN="$n" "$prog")
  base=$(best_cpu "$runs" "$yv" -q -dN=0 "$prog")
  per=$(per_iteration "$full" "$base" "$n")
  peer="$dir/$name.lua"
  if [[ -n $lua && -f $peer ]]; then
    lua_full=$(best_cpu "$runs" "$lua" "$peer" "$n")
    lua_base=$(best_cpu "$runs" "$lua" "$peer" 0)
    lua_per=$(per_iteration "$lua_full" "$lua_base" "$n")
    ratio=$(awk -v y="$per" -v l="$lua_per" 'BEGIN { if (l > 0) printf "%.2f", y / l; else print "-" }')
    printf '%-28s %14s %12s %12s %8s\n' "$name" "$n" "$per" "$lua_per" "$ratio"
  else
    printf '%-28s %14s %12s\n' "$name" "$n" "$per"
  fi
done
if [[ -n ${BENCH_ONLY:-} ]]; then exit 0; fi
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
if [[ -n $lua ]]; then
  lua_startup=$(best_of 20 "$lua" -e "")
  awk -v t="$startup" -v l="$lua_startup" 'BEGIN {
    printf "%-28s %14s %9.2f ms %9.2f ms %8.2f\n", "startup (init file, exit)", 1, t / 1e6, l / 1e6, t / l }'
else
  awk -v t="$startup" 'BEGIN { printf "%-28s %14s %9.2f ms\n", "startup (init file, exit)", 1, t / 1e6 }'
fi

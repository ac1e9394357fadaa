#!/bin/bash
# Runs each fuzz target for SECONDS with its corpus under BUILD/corpus (kept
# out of the repository), seeded from BUILD/seeds, and prints for each the
# executions, the coverage and the findings. Exit 1 when a target found a
# crash (its input is in BUILD/artifacts/TARGET/).
# Usage: run_fuzz.sh BUILD SECONDS TARGET...
set -uo pipefail
build=$(cd "${1:?usage: run_fuzz.sh BUILD SECONDS TARGET...}" && pwd)
seconds=${2:?}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
"$here/make_seeds.sh" "$build/seeds" >/dev/null
status=0
for t in "$@"; do
  case $t in
    program|render) max_len=8192 ;;
    scan) max_len=4096 ;;
    *) max_len=1024 ;;
  esac
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  log="$build/fuzz_$t.log"
  "$build/fuzz_$t" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2560 -dict="$here/ps.dict" -artifact_prefix="$artifacts/" \
    -print_final_stats=1 "$corpus" "$build/seeds/$t" > "$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  printf '%-8s %4ss  %10s runs  %s  corpus %s\n' "$t" "$seconds" "${runs:-?}" "${cov:-?}" \
    "$(ls "$corpus" | wc -l)"
  if [ $rc -ne 0 ]; then
    echo "$t: finding, see $log and $artifacts" >&2
    status=1
  fi
done
exit $status

#!/bin/bash
# The allocation-failure sweep. For every program of DIR, yv (built with
# YV_FAULT_INJECTION, and best with the sanitizers) runs the program once
# for every N up to VM_SPAN requests past the end of start-up with the Nth
# request of the VM to its arena failing, and every later one, and once for
# every N from 1 to HEAP_LAST with the Nth library-heap request failing. The VM runs use 64-byte chunks,
# which make nearly every allocation a request of its own (the whole of
# start-up and a test program is a few hundred), so the VM sweep fails
# each allocation in turn; start-up's requests are swept with the first
# program only.
#
# A run passes when it ends in order: exit code 0, 1, 2 or 3, no sanitizer
# report (LeakSanitizer included), and either the program's normal output
# or a report of the failure: "VMerror" from the PostScript level, the
# main program's report of error -25, or the messages with which the
# start-up gives up (an initialization file that cannot be opened for want
# of memory is reported as one it cannot find). Anything else, a different
# output that does not say why included, fails.
#
# Usage: alloc_sweep.sh YV DIR [VM_SPAN [HEAP_LAST]] (defaults 200 and 100,
# which cover every request of the programs here; the environment variables
# ALLOC_SWEEP_VM_SPAN and ALLOC_SWEEP_HEAP_LAST override them). Runs in
# parallel on every core.
set -uo pipefail
yv=$(realpath "${1:?usage: alloc_sweep.sh YV DIR [LAST]}")
dir=$(realpath "${2:?usage: alloc_sweep.sh YV DIR [LAST]}")
vm_span=${ALLOC_SWEEP_VM_SPAN:-${3:-200}}
heap_last=${ALLOC_SWEEP_HEAP_LAST:-${4:-100}}
work=$(mktemp -d "${YV_TEST_SCRATCH:-${TMPDIR:-/tmp}}/yv_alloc_sweep_XXXXXX")
trap 'rm -rf "$work"' EXIT
# What an orderly end for want of memory says.
reported="VMerror|Unexpected interpreter error -25|Out of memory|out of memory|name_enter failed"
reported+="|dict_put failed|Can't find initialization file"
export ASAN_OPTIONS=exitcode=99:detect_leaks=1
export UBSAN_OPTIONS=exitcode=98:print_stacktrace=1:halt_on_error=1

# run PROGRAM MODE N: prints "PASS" or "FAIL <why>" with the program, mode
# and N. MODE none gives the normal run.
run_one() {
  local prog=$1 mode=$2 n=$3
  local name
  name=$(basename "$prog" .ps)
  local cwd="$work/$name.$mode.$n"
  mkdir -p "$cwd"
  # Each run has a scratch directory of its own, where files.ps writes.
  local env=() args=(-q -sWRITEPATH=.)
  case $mode in
    vm) env=(YV_FAIL_VM="$n" YV_CHUNK_SIZE=64) ;;
    heap) env=(YV_FAIL_HEAP="$n") ;;
  esac
  (cd "$cwd" && env "${env[@]}" timeout 60 "$yv" "${args[@]}" "$prog" > out 2> err)
  local rc=$?
  local why=""
  if grep -qE 'Sanitizer|runtime error' "$cwd/err"; then
    why="sanitizer report"
  elif [ $rc -gt 3 ]; then
    why="exit code $rc"
  elif [ "$mode" != none ] && ! cmp -s "$cwd/out" "$work/$name.expected"; then
    grep -qE "$reported" \
      "$cwd/out" "$cwd/err" || why="output changed without a report of the failure"
  fi
  if [ -n "$why" ]; then
    echo "FAIL $name $mode $n: $why"
    sed 's/^/    /' "$cwd/err" | head -20
  else
    echo "PASS"
    rm -rf "$cwd"
  fi
}
export -f run_one
export yv work reported

for prog in "$dir"/*.ps; do
  name=$(basename "$prog" .ps)
  mkdir -p "$work/base.$name"
  (cd "$work/base.$name" && "$yv" -q -sWRITEPATH=. "$prog" > "$work/$name.expected" 2> "$work/$name.err")
  rc=$?
  # 3: the program ends in an error of its own (errors.ps).
  if { [ $rc -ne 0 ] && [ $rc -ne 3 ]; } || [ -s "$work/$name.err" ]; then
    echo "FAIL $name: the normal run does not succeed"
    cat "$work/$name.err"
    exit 1
  fi
done

# Start-up makes the same requests whatever the program: the first program
# sweeps them all, the others start a little before start-up's last one,
# found by bisection on an empty program.
printf ' ' > "$work/empty.ps"
starts_normally() {
  (cd "$work" && YV_FAIL_VM=$1 YV_CHUNK_SIZE=64 "$yv" -q empty.ps > /dev/null 2>&1)
}
lo=1
hi=20000
while [ "$lo" -lt "$hi" ]; do
  mid=$(((lo + hi) / 2))
  if starts_normally "$mid"; then hi=$mid; else lo=$((mid + 1)); fi
done
after_start=$((lo > 20 ? lo - 20 : 1))
vm_last=$((lo + vm_span))

results="$work/results"
first=1
for prog in "$dir"/*.ps; do
  for n in $(seq "$first" "$vm_last"); do echo "$prog vm $n"; done
  for n in $(seq 1 "$heap_last"); do echo "$prog heap $n"; done
  first=$after_start
done | xargs -P "$(nproc)" -n 3 bash -c 'run_one "$0" "$1" "$2"' > "$results"

passed=$(grep -c '^PASS' "$results")
failed=$(grep -c '^FAIL' "$results")
grep -v '^PASS' "$results"
echo "allocation-failure sweep: $(ls "$dir"/*.ps | wc -l) programs, VM N = 1..$vm_last" \
  "(start-up ends at $lo; from $after_start on after the first program), heap N = 1..$heap_last"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

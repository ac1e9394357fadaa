#!/bin/bash
# The case harness tested on itself: every case table in the tree is a ctest
# test, a line added to a table runs the next time, and a case fails when its
# program crashes, exits with a status or writes on standard error that the
# case does not expect.
# Usage: harness_selftest.sh RUNNER CASES_DIR BUILD_DIR
set -uo pipefail
runner=${1:?usage: harness_selftest.sh RUNNER CASES_DIR BUILD_DIR}
cases_dir=${2:?} build_dir=${3:?}
work=$(mktemp -d "${YV_TEST_SCRATCH:-${TMPDIR:-/tmp}}/yv_selftest_XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect_run WANT(pass|fail) PATTERN DESCRIPTION RUNNER-ARGS...: runs the
# runner, checks its verdict and that its report matches PATTERN.
expect_run() {
  local want=$1 pattern=$2 what=$3
  shift 3
  local report status=pass
  report=$("$runner" "$@" 2>&1) || status=fail
  if [ "$status" != "$want" ]; then
    fail "$what: the runner said $status, expected $want"$'\n'"$report"
  elif ! grep -qE -- "$pattern" <<<"$report"; then
    fail "$what: the report does not match /$pattern/"$'\n'"$report"
  fi
}

# Every table on disk is registered, so a new file runs without a manual
# reconfigure (the build refreshes the list; this catches a build that did not).
registered=$(cd "$build_dir" && ctest -N | sed -n 's/.*Test *#[0-9]*: ps\.//p' | sort)
on_disk=$(cd "$cases_dir" && ls -- *.cases | sed 's/\.cases$//' | sort)
[ "$registered" = "$on_disk" ] ||
  fail "registered case tables differ from tests/ps:"$'\n'"$(diff <(echo "$registered") <(echo "$on_disk"))"

table=$work/table.cases
printf '%s\n' '# a comment' '1 2 add => 3' >"$table"
expect_run pass ': 1 cases, 0 failed' "one passing case" "$table"

# A line added after the first run runs in the next one, at the top or the
# bottom, and is reported by its text.
printf '%s\n' '2 2 add => 5' >>"$table"
expect_run fail 'FAIL .*:3: 2 2 add' "a failing line added at the end" "$table"
{ echo '(new) print => new'; cat "$table"; } >"$work/t" && mv "$work/t" "$table"
expect_run fail ': 3 cases, 1 failed' "a line added at the top" "$table"

printf '%s\n' '1 => 1' '1 => 1' >"$table"
expect_run fail 'the same case again' "a repeated case" "$table"
printf '%s\n' '1 2 add 3' >"$table"
expect_run fail "no ' => ' separator" "a line without a separator" "$table"
: >"$table"
expect_run fail 'no cases' "an empty table" "$table"

# The prelude runs before each case after it, and @SCRATCH@ is a directory
# of the case's own that starts empty.
printf '%s\n' '@prelude /x 7 def' 'x => 7' '@prelude' '/x where => false' \
  '(@SCRATCH@/f) (w) file closefile (@SCRATCH@/*) {pop (seen) print} 200 string filenameforall => seen' \
  '(@SCRATCH@/*) {pop (seen) print} 200 string filenameforall => ' >"$table"
expect_run pass ': 4 cases, 0 failed' "preludes and scratch directories" "$table"

# Programs that misbehave in each way a case can notice.
fake() {
  printf '#!/bin/sh\n%s\n' "$2" >"$work/$1"
  chmod +x "$work/$1"
}
fake crash 'echo 3; kill -SEGV $$'
fake status 'echo 3; exit 4'
fake noisy 'echo 3; echo "warning: odd" >&2'
printf '%s\n' 'x => 3' >"$table"
expect_run fail 'signal 11' "a crashing program" --program "$work/crash" "$table"
expect_run fail 'exit status 4' "a non-zero exit status" --program "$work/status" "$table"
expect_run fail 'standard error' "text on standard error" --program "$work/noisy" "$table"
printf '%s\n' '@expect signal 11' 'x => 3' >"$table"
expect_run pass ': 1 cases, 0 failed' "an expected signal" --program "$work/crash" "$table"
printf '%s\n' '@expect exit 4' 'x => 3' >"$table"
expect_run pass ': 1 cases, 0 failed' "an expected exit status" --program "$work/status" "$table"
printf '%s\n' '@expect stderr odd' 'x => 3' >"$table"
expect_run pass ': 1 cases, 0 failed' "expected standard error" --program "$work/noisy" "$table"
printf '%s\n' '@expect stderr other' 'x => 3' >"$table"
expect_run fail 'to contain "other"' "other standard error" --program "$work/noisy" "$table"
printf '%s\n' '@expect exit 4' >"$table"
expect_run fail 'no case after it' "a dangling expectation" "$table"

[ "$failures" = 0 ] && echo "harness self-test: all checks passed"
[ "$failures" = 0 ]

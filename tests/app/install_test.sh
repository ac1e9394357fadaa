#!/bin/bash
# Two installations with different prefixes: each gets the programs, the
# library and the manual page, and each installed program finds its own
# library. Also checks that the manual page renders without warnings.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for prefix in "$scratch/one" "$scratch/two"; do
  cmake --install "$build" --prefix "$prefix" >/dev/null || fail "install into $prefix"
  for f in bin/yv bin/yv60 share/yarvel/lib/yv_init.ps share/man/man1/yv.1 share/man/man1/yv60.1; do
    [ -e "$prefix/$f" ] || fail "$prefix/$f missing"
  done
  out=$(echo '(lib found) print' | YV_LIB= "$prefix/bin/yv" -q - 2>&1)
  [ "$out" = "lib found" ] || fail "installed yv under $prefix: $out"
done

if command -v groff >/dev/null; then
  warnings=$(groff -ww -man -t -z "$source/yv.1" 2>&1)
  [ -z "$warnings" ] || fail "manual page warnings: $warnings"
else
  echo "groff missing: manual page not checked"
fi
echo "install test passed"

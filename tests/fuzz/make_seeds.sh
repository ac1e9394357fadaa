#!/bin/bash
# Builds the seed corpora of the fuzz targets in OUT (outside the repository):
#   OUT/program, OUT/scan: every snippet of tests/ps/*.cases, the regression
#     inputs and the files of ../shared/corpus;
#   OUT/token: the snippets and the number and string tokens among them;
#   OUT/render: the program seeds.
# Usage: make_seeds.sh OUT
set -euo pipefail
out=${1:?usage: make_seeds.sh OUT}
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out/program" "$out/scan" "$out/token"

n=0
for cases in "$root"/tests/ps/*.cases; do
  while IFS= read -r line; do
    case "$line" in ''|'#'*) continue ;; esac
    snippet=${line%% => *}
    n=$((n + 1))
    printf '%s' "$snippet" > "$out/program/case_$n.ps"
    printf '%s' "$snippet" > "$out/token/case_$n"
  done < "$cases"
done
for f in "$root"/tests/fuzz/regressions/*; do
  [ -f "$f" ] && cp "$f" "$out/program/"
done
if [ -d "$root/../shared/corpus" ]; then
  for f in "$root"/../shared/corpus/*.ps "$root"/../shared/corpus/*.eps; do
    [ -f "$f" ] && cp "$f" "$out/program/"
  done
fi
cp "$out"/program/* "$out/scan/"
mkdir -p "$out/render"
cp "$out"/program/* "$out/render/"
k=0
for t in 0 -0 123 -17 2147483647 2147483648 -2147483648 1. .5 -.5 1e3 1E-3 1e 1e38 1e39 \
         1e1000 0.1234567 16#FF 2#101 36#Z 37#1 16#100000000 16#FFFFFFFF '(a(b)c)' '(\101)' \
         '<41 42 4>' '<4g>' '/name' '//add' '{1 {2} 3}' '1.5x' '+' '.' '%c' '(\'; do
  k=$((k + 1))
  printf '%s' "$t" > "$out/token/tok_$k"
done
echo "seeds: $(ls "$out/program" | wc -l) program, $(ls "$out/scan" | wc -l) scan, $(ls "$out/token" | wc -l) token"

#!/bin/bash
# Fails when a C++ source of the tree differs from what clang-format makes of
# it (.clang-format at the top); prints the places. With --fix, formats the
# files named after it instead.
# Usage: check_format.sh [--fix FILE...]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
format=$(command -v clang-format || command -v clang-format-14) || {
  echo "check_format: clang-format is not installed (apt-get install clang-format)"
  exit 2
}
if [ "${1:-}" = --fix ]; then
  shift
  exec "$format" -i "$@"
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if "$format" --dry-run -Werror "${files[@]}"; then
  echo "check_format: ${#files[@]} files formatted"
else
  echo "check_format: files differ from clang-format (tests/check_format.sh --fix FILE... formats them)"
  exit 1
fi

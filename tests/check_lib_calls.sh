#!/bin/bash
# The operators call the graphics library through its table (yv_lib.NAME,
# graphics/lib_table.h), so that -T can trace every entry point. This fails
# on any direct reference from ops/ to a function that a graphics/ header
# declares, listed in the table or not (a new call must join the list).
# Usage: check_lib_calls.sh [SOURCE_DIR]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2

declared=$(sed -n 's/^[A-Za-z].*[ *&]\(yv_[a-z0-9_]*\)(.*/\1/p' graphics/*.h | sort -u)
listed=$(grep -o 'X([a-z0-9_]*)' graphics/lib_table.h | sed 's/X(\(.*\))/yv_\1/' | sort -u)
if [ -z "$declared" ] || [ -z "$listed" ]; then
  echo "check_lib_calls: found no declarations or no table entries"
  exit 2
fi

faults=0
while IFS=: read -r file line name; do
  if grep -qxF -- "$name" <<<"$declared"; then
    if grep -qxF -- "$name" <<<"$listed"; then
      echo "$file:$line: $name called directly: write yv_lib.${name#yv_}"
    else
      echo "$file:$line: $name called directly and not in YV_LIB_ENTRIES (graphics/lib_table.h)"
    fi
    faults=$((faults + 1))
  fi
done < <(grep -HnoE '\byv_[a-z0-9_]+\b' ops/*.cpp ops/*.h | grep -vE ':yv_lib$')

for name in $listed; do
  grep -qxF -- "$name" <<<"$declared" ||
    { echo "graphics/lib_table.h: $name is listed but no graphics/ header declares it"; faults=$((faults + 1)); }
done

if [ "$faults" -gt 0 ]; then
  echo "check_lib_calls: $faults direct call(s) of the graphics library from ops/"
  exit 1
fi
echo "check_lib_calls: ops/ calls the graphics library through yv_lib only"

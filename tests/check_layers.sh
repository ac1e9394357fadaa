#!/bin/bash
# Holds the source folders to their layers. From the bottom: interp,
# platform, raster, devices, graphics, ops, app. A file may include its own
# folder and the folders below it; an include of a folder above is allowed
# only when the folder's main header (FOLDER/FOLDER.h) names the included
# file on a line of the form
#   // may include: graphics/state.h
# (the reason on the comment lines after it).
# interp/ may name none: it includes nothing outside itself.
# Usage: check_layers.sh [SOURCE_DIR]; prints every include against the
# layering and fails if there is one.
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2
layers=(interp platform raster devices graphics ops app)

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && echo "$i" && return
  done
  echo -1
}

faults=0
fault() {
  echo "$*"
  faults=$((faults + 1))
}

for folder in "${layers[@]}"; do
  header=$folder/$folder.h
  if [ ! -f "$header" ]; then
    fault "$header: missing (it says which folders $folder/ may include)"
    continue
  fi
  allowed=$(sed -n 's|^// may include: \([^ ]*\).*|\1|p' "$header")
  if [ "$folder" = interp ] && [ -n "$allowed" ]; then
    fault "$header: interp/ may include nothing outside itself"
  fi
  rank=$(rank_of "$folder")
  used=()
  while IFS=: read -r file line text; do
    target=$(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*|\1|p' <<<"$text")
    [ -n "$target" ] || continue
    target_folder=${target%%/*}
    if [ "$target_folder" = "$target" ] || [[ "$target" == ../* ]]; then
      fault "$file:$line: include \"$target\" is not named from the top of the tree"
      continue
    fi
    target_rank=$(rank_of "$target_folder")
    if [ "$target_rank" -lt 0 ]; then
      fault "$file:$line: $folder/ includes $target, outside the source folders"
    elif [ "$target_rank" -gt "$rank" ] && ! grep -qxF -- "$target" <<<"$allowed"; then
      fault "$file:$line: $folder/ includes $target from a layer above it" \
        "(not an exception in $header)"
    fi
    used+=("$target")
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder"/*.h "$folder"/*.cpp 2>/dev/null)
  for exception in $allowed; do
    # Not a pipe: grep -q may stop reading early, and the writer's SIGPIPE
    # would fail the pipeline under pipefail.
    grep -qxF -- "$exception" <<<"$(printf '%s\n' "${used[@]}")" ||
      fault "$header: the exception $exception is included by no file of $folder/"
  done
done

if [ "$faults" -gt 0 ]; then
  echo "check_layers: $faults fault(s) against the layering"
  exit 1
fi
echo "check_layers: every include follows the layering"

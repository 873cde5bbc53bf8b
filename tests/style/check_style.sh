#!/usr/bin/env bash
# check_style.sh <clang-format>: lists every C++ file that clang-format would change; fails if any.
# Run from the source tree's root. Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -uo pipefail
format=$1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
((${#files[@]})) || { echo "no C++ files found" >&2; exit 1; }
bad=()
for f in "${files[@]}"; do
  "$format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if ((${#bad[@]})); then
  printf 'not in the house style (%s):\n' "$("$format" --version)" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "${#files[@]} files in the house style"

#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says;
# lists the files that are not and fails. With --fix, reformats them instead.
#
#   tools/check_format.sh [--fix]      (CLANG_FORMAT=path picks the program)
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "check_format: $clang_format not found (Debian clang-format)" >&2; exit 2; }

fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: tools/check_format.sh [--fix]" >&2; exit 2 ;;
esac

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z -- '*.cpp' '*.h'; }
else
  list() { find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0; }
fi
while IFS= read -r -d '' f; do files+=("$f"); done < <(list)
((${#files[@]})) || { echo "check_format: no C++ files found" >&2; exit 2; }

if ((fix)); then
  "$clang_format" -i --style=file "${files[@]}"
  echo "reformatted ${#files[@]} files"
  exit 0
fi

unformatted=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run --Werror --style=file "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if ((${#unformatted[@]})); then
  printf '%s\n' "${unformatted[@]}" >&2
  echo "check_format: ${#unformatted[@]} of ${#files[@]} files differ from .clang-format; tools/check_format.sh --fix reformats them" >&2
  exit 1
fi
echo "check_format: all ${#files[@]} files formatted"

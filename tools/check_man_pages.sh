#!/usr/bin/env bash
# Checks the manual pages in docs/ with mandoc's linter: any message, down
# to style suggestions, fails. Exits 77 (skipped) when mandoc is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v mandoc >/dev/null; then
  echo "skipped: mandoc is not installed (Debian package mandoc)"
  exit 77
fi
shopt -s nullglob
pages=(docs/*.1)
((${#pages[@]})) || { echo "no manual pages in docs/" >&2; exit 1; }

# The pages refer to each other: let the linter find them in a manual
# tree of their own, indexed, besides the system's.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir "$tree/man1"
cp "${pages[@]}" "$tree/man1/"
makewhatis="$(command -v makewhatis || echo /usr/sbin/makewhatis)"
"$makewhatis" "$tree"
system=$(manpath 2>/dev/null || echo /usr/share/man)

output=$(MANPATH="$tree:$system" mandoc -T lint -W style "${pages[@]}" 2>&1) || status=$?
if [ -n "$output" ] || [ "${status:-0}" -ne 0 ]; then
  echo "$output" >&2
  exit 1
fi
echo "clean: ${pages[*]}"

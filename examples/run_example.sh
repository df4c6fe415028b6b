#!/usr/bin/env bash
# Builds FLIPR and its companion xav, writes the example sequence (eight clip
# pictures of a square moving over a still background) into example/, turns
# it into example/walk.xav and that into example/walk.html, a page that
# plays it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Quiet while it works; the whole output when a step fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "run_example.sh: failed: $*" >&2
    exit 1
  fi
}

echo "building flipr and xav (about 20 s on a fresh clone)…"
quietly cmake --preset release
quietly cmake --build --preset release --target flipr xav flipr_make_example
build/release/flipr_make_example example
cd example
../build/release/flipr walk walk01.clp+8
../build/release/xav render walk.xav --first walk01.clp -o walk.html
echo
echo "Open example/walk.html in a browser to watch it."

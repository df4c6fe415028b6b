#!/usr/bin/env bash
# Builds FLIPR, writes the example sequence (eight clip pictures of a square
# moving over a still background) into example/ and turns it into
# example/walk.xav.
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

quietly cmake --preset release
quietly cmake --build --preset release --target flipr flipr_make_example
build/release/flipr_make_example example
cd example
../build/release/flipr walk walk01.clp+8

#!/usr/bin/env bash
# Builds FLIPR, writes the example sequence (eight clip pictures of a square
# moving over a still background) into example/ and turns it into
# example/walk.xav.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target flipr flipr_make_example >/dev/null
build/release/flipr_make_example example
cd example
../build/release/flipr walk walk01.clp+8

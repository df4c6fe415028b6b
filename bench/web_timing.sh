#!/usr/bin/env bash
# Times the browser page on the benchmark sequence: 200 GIF pictures of
# 320 x 200 at 8 bits (bench/tools/make_sequence.cpp, written with giflib),
# built natively, by the module in node and by the page in headless
# Chromium. Needs the web build (cmake --workflow --preset web), c++,
# libgif-dev and chromium.
#
#   bench/web_timing.sh [ROUNDS]        (default 9)
#   CPU=n          the core every run is pinned to (default: the last one)
#
# Prints a row per case with its ratio to the native run and its goal: the
# module in node within 1.6 x, the page within 3 x.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-9}
cpu=${CPU:-$(($(nproc) - 1))}
web=$root/build/web
[ -f "$web/flipr.html" ] || { echo "build the page first: cmake --workflow --preset web" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/bench/timing_common.sh"
make_sequences "$root" "$work" 200

# Node and the native runs it starts stay on one core; the browser, which
# is many processes, gets the machine back, so that it does not crowd them.
printf '#!/bin/sh\nexec taskset -c 0-%d %s "$@"\n' "$(($(nproc) - 1))" "$(command -v chromium)" > "$work/chromium"
chmod +x "$work/chromium"
FLIPR_MODEL_JS=$web/generated/model.js NODE_PATH=/usr/share/nodejs taskset -c "$cpu" node "$root/bench/web_timing.js" "$web/native/flipr" "$web/web/flipr_module.js" \
  "$web/flipr.html" "$work/chromium" "$work/gif" "$rounds"

#!/usr/bin/env bash
# Times the browser page on the benchmark sequence: 200 GIF pictures of
# 320 x 200 at 8 bits (bench/tools/make_sequence.cpp, written with giflib),
# built natively, by the module in node and by the page in headless
# Chromium. Needs the web build (cmake --workflow --preset web), c++,
# libgif-dev and chromium.
#
#   bench/web_timing.sh [ROUNDS]        (default 9)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-9}
web=$root/build/web
[ -f "$web/flipr.html" ] || { echo "build the page first: cmake --workflow --preset web" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/bench/timing_common.sh"
make_sequences "$root" "$work" 200

NODE_PATH=/usr/share/nodejs node "$root/bench/web_timing.js" "$web/native/flipr" "$web/web/flipr_module.js" \
  "$web/flipr.html" "$(command -v chromium)" "$work/gif" "$rounds"

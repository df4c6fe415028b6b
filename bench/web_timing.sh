#!/usr/bin/env bash
# Times the browser page on the benchmark sequence: 200 GIF pictures of
# 320 x 200 at 8 bits (bench/tools/make_sequence.cpp, turned into GIF files
# by ImageMagick), built natively, by the module in node and by the page in
# headless Chromium. Needs the web build (cmake --workflow --preset web),
# c++, ImageMagick and chromium.
#
#   bench/web_timing.sh [ROUNDS]        (default 9)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-9}
web=$root/build/web
[ -f "$web/flipr.html" ] || { echo "build the page first: cmake --workflow --preset web" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -o "$work/make_sequence" "$root/bench/tools/make_sequence.cpp"
mkdir "$work/pcx" "$work/gif"
"$work/make_sequence" "$work/pcx" 200
MOGRIFY=/usr/bin/mogrify
[ -x "$MOGRIFY" ] || MOGRIFY=mogrify
(cd "$work/pcx" && "$MOGRIFY" -path "$work/gif" -format gif p*.pcx)
for f in "$work"/gif/p*.gif; do b=${f##*/}; mv "$f" "$work/gif/g${b#p}"; done

NODE_PATH=/usr/share/nodejs node "$root/bench/web_timing.js" "$web/native/flipr" "$web/web/flipr_module.js" \
  "$web/flipr.html" "$(command -v chromium)" "$work/gif" "$rounds"

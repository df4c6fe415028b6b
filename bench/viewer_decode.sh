#!/usr/bin/env bash
# Decoding speed of the web viewer: builds 640 x 480 animations at 8 bits in
# which every frame changes the whole picture (every pixel, and every other
# pixel: the most codes a frame can take), writes their pages and runs each
# page's self-test in headless Chromium, which times every frame's decoding.
# Goal: under 2 ms for one frame.
#
#   bench/viewer_decode.sh [ROUNDS]     (default 5; BUILD=build dir, default build/default)
#
# Each page decodes 16 frames; the verdict is on the median of the rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
build=${BUILD:-$root/build/default}
goal_ms=2

cmake --preset default >/dev/null
cmake --build "$build" --target flipr make_viewer_cases -j8 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
FLIPR_BINARY=$build/flipr "$build/tests/viewer/make_viewer_cases" --bench "$work/cases"

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # the sandbox refuses to run as root
status=0
for page in "$work"/cases/*.html; do
  name=$(basename "$page" .html)
  means=()
  for ((r = 1; r <= rounds; r++)); do
    dom=$(chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
      --disable-component-update --disable-sync --user-data-dir="$work/profile" \
      --dump-dom "file://$page#selftest" 2>/dev/null)
    grep -q '^done</pre>' <<<"$dom" || { echo "$name: the self-test did not finish" >&2; exit 1; }
    mean=$(sed -n 's/.*data-frame-ms-mean="\([0-9.]*\)".*/\1/p' <<<"$dom")
    max=$(sed -n 's/.*data-frame-ms-max="\([0-9.]*\)".*/\1/p' <<<"$dom")
    echo "$name round $r: mean $mean ms, slowest $max ms per frame"
    means+=("$mean")
  done
  # The median of the rounds' means: one round slowed by other work on the
  # machine does not decide.
  median=$(printf '%s\n' "${means[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  if awk -v m="$median" -v g="$goal_ms" 'BEGIN { exit !(m < g) }'; then
    echo "$name: median $median ms per frame, goal (under $goal_ms ms) met"
  else
    echo "$name: median $median ms per frame, goal (under $goal_ms ms) missed" >&2
    status=1
  fi
done
exit $status

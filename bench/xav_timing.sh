#!/usr/bin/env bash
# Timing of the companion program on the benchmark sequence of 200 GIF
# pictures of 320 x 200 at 8 bits, each beside the FLIPR run that built the
# file (goal: at most 2 x FLIPR's time):
#   - xav check with the pictures (plays the file and compares every state);
#   - xav render to an animated GIF.
# The GIF's size is compared with gifsicle -O1 on the same pictures (goal:
# at most 1.2 x). Runs are interleaved and the medians compared. Needs c++,
# cmake, gifsicle and xav's libraries (giflib among them).
#
#   bench/xav_timing.sh [ROUNDS]    (default 9; FLIPR= and XAV= to use built binaries)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-9}
count=200

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "${FLIPR:-}" ] || [ -z "${XAV:-}" ]; then
  cmake -S "$root" -B "$root/build/xav-timing" -DCMAKE_BUILD_TYPE=Release -DFLIPR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$root/build/xav-timing" --target flipr xav -j8 >/dev/null
  FLIPR=$root/build/xav-timing/flipr
  XAV=$root/build/xav-timing/xav
fi
FLIPR=$(realpath "$FLIPR"); XAV=$(realpath "$XAV")
. "$root/bench/timing_common.sh"
make_sequences "$root" "$work" "$count"
dir=$work/gif

# One run of each first: the files in the page cache, every tool working.
(cd "$dir" && "$FLIPR" anim g001.gif+$count >/dev/null) || { echo "FLIPR fails on the sequence" >&2; exit 1; }
(cd "$dir" && "$XAV" check anim.xav g001.gif+$count >/dev/null) || { echo "xav check finds problems" >&2; exit 1; }
gifs=()
for ((i = 1; i <= count; i++)); do printf -v n '%03d' "$i"; gifs+=("g$n.gif"); done
(cd "$dir" && gifsicle -O1 -o gifsicle.gif "${gifs[@]}")

: > "$work/flipr"; : > "$work/check"; : > "$work/render"
for ((i = 0; i < rounds; i++)); do
  time_us "$dir" "$FLIPR" anim g001.gif+$count >> "$work/flipr"
  time_us "$dir" "$XAV" check anim.xav g001.gif+$count >> "$work/check"
  time_us "$dir" "$XAV" render anim.xav --first g001.gif -o xav.gif >> "$work/render"
done

fl=$(median < "$work/flipr"); ch=$(median < "$work/check"); re=$(median < "$work/render")
ours=$(wc -c < "$dir/xav.gif"); theirs=$(wc -c < "$dir/gifsicle.gif")
echo "pictures: $count GIF of 320 x 200 x 8 bits; $rounds rounds, medians"
awk -v f="$fl" -v c="$ch" 'BEGIN { printf "xav check with pictures: %.1f ms, FLIPR build %.1f ms, ratio %.2f (goal <= 2) %s\n", c / 1000, f / 1000, c / f, (c <= 2 * f) ? "met" : "NOT met" }'
awk -v f="$fl" -v r="$re" 'BEGIN { printf "xav render to GIF: %.1f ms, FLIPR build %.1f ms, ratio %.2f (goal <= 2) %s\n", r / 1000, f / 1000, r / f, (r <= 2 * f) ? "met" : "NOT met" }'
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "GIF size: xav %d bytes, gifsicle -O1 %d bytes, ratio %.3f (goal <= 1.2) %s\n", a, b, a / b, (a <= 1.2 * b) ? "met" : "NOT met" }'

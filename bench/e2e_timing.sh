#!/usr/bin/env bash
# End-to-end timing of FLIPR on a sequence of 200 pictures of 320 x 200 at
# 8 bits (a few sprites moving over a still background):
#   - on the GIF pictures, beside gifsicle -O1 assembling the same GIF files
#     into an animation (goal: FLIPR at most 0.35 x gifsicle's time);
#   - on the PCX pictures, beside a plain decoding loop over the same files
#     (goal: FLIPR at most 1.5 x the plain decoding's time).
# Runs are interleaved (FLIPR, other, FLIPR, other, ...) and the medians
# compared. Needs c++, cmake, gifsicle and ImageMagick (for the GIF copies).
#
#   bench/e2e_timing.sh [ROUNDS]        (default 9; FLIPR=path to use a built binary)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-9}
count=200

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "${FLIPR:-}" ]; then
  cmake -S "$root" -B "$root/build/e2e" -DCMAKE_BUILD_TYPE=Release -DFLIPR_BUILD_TESTS=OFF -DFLIPR_BUILD_XAV=OFF >/dev/null
  cmake --build "$root/build/e2e" --target flipr -j8 >/dev/null
  FLIPR=$root/build/e2e/flipr
fi
c++ -O2 -std=c++20 -o "$work/plain_pcx_decode" "$root/bench/tools/plain_pcx_decode.cpp"
. "$root/bench/timing_common.sh"
make_sequences "$root" "$work" "$count"


# One run of each first, so the files are in the page cache and every tool
# has shown that it works on them.
(cd "$work/gif" && "$FLIPR" anim g001.gif+$count >/dev/null) || { echo "FLIPR fails on the GIF sequence" >&2; exit 1; }
(cd "$work/pcx" && "$FLIPR" anim p001.pcx+$count >/dev/null) || { echo "FLIPR fails on the PCX sequence" >&2; exit 1; }

# The other tools get the names expanded here, as FLIPR expands its own.
gifs=(); pcxs=()
for ((i = 1; i <= count; i++)); do printf -v n '%03d' "$i"; gifs+=("g$n.gif"); pcxs+=("p$n.pcx"); done

: > "$work/flipr_gif"; : > "$work/gifsicle"; : > "$work/flipr_pcx"; : > "$work/plain"
for ((i = 0; i < rounds; i++)); do
  time_us "$work/gif" "$FLIPR" anim g001.gif+$count >> "$work/flipr_gif"
  time_us "$work/gif" gifsicle -O1 -o anim.gif "${gifs[@]}" >> "$work/gifsicle"
  time_us "$work/pcx" "$FLIPR" anim p001.pcx+$count >> "$work/flipr_pcx"
  time_us "$work/pcx" "$work/plain_pcx_decode" "${pcxs[@]}" >> "$work/plain"
done

fg=$(median < "$work/flipr_gif"); gs=$(median < "$work/gifsicle")
fp=$(median < "$work/flipr_pcx"); pl=$(median < "$work/plain")
gif_bytes=$(cat "$work"/gif/g*.gif | wc -c); pcx_bytes=$(cat "$work"/pcx/p*.pcx | wc -c)
echo "pictures: $count of 320 x 200 x 8 bits; GIF $gif_bytes bytes, PCX $pcx_bytes bytes; $rounds rounds, medians"
awk -v a="$fg" -v b="$gs" 'BEGIN { printf "GIF: FLIPR %.1f ms, gifsicle -O1 %.1f ms, ratio %.3f (goal <= 0.35) %s\n", a / 1000, b / 1000, a / b, (a <= 0.35 * b) ? "met" : "NOT met" }'
awk -v a="$fp" -v b="$pl" 'BEGIN { printf "PCX: FLIPR %.1f ms, plain decoding %.1f ms, ratio %.3f (goal <= 1.5) %s\n", a / 1000, b / 1000, a / b, (a <= 1.5 * b) ? "met" : "NOT met" }'

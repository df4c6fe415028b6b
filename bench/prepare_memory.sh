#!/usr/bin/env bash
# Peak memory and time of `xav prepare` as the number of frames grows: it
# decodes every frame twice (colours, then pictures) and so should hold two
# frames and the colour histogram however many frames there are. The frames
# are 320 x 200 PNG pictures of a ball moving over an ImageMagick plasma
# (some 24,000 colours, so the adaptive tier runs), given 1, 4 and 16 times
# over; and an animated GIF of the same frames, composited image by image.
#
#   bench/prepare_memory.sh      (FRAMES=25 by default; XAV=path picks the
#                                 xav to use, else an optimised build here)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${FRAMES:-25}
for tool in convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "prepare_memory: needs $tool" >&2; exit 2; }
done
if [ -z "${XAV:-}" ]; then
  cmake -S "$root" -B "$root/build/e2e" -DCMAKE_BUILD_TYPE=Release -DFLIPR_BUILD_TESTS=OFF >/dev/null
  cmake --build "$root/build/e2e" --target xav -j8 >/dev/null
  XAV=$root/build/e2e/xav
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -seed 7 -size 320x200 plasma:fractal -blur 0x1 bg.png
for ((k = 1; k <= frames; k++)); do
  convert bg.png -fill '#e0c020' -stroke black -draw "circle $((20 + k * 11)),100 $((34 + k * 11)),100" \
    "$(printf 'f%03d.png' "$k")"
done
convert f*.png -layers OptimizePlus anim.gif

# run NAME INPUT... : one line, frames, peak resident memory and time.
run() {
  local name=$1; shift
  rm -rf out
  local report
  report=$( { /usr/bin/time -f '%M %e' "$XAV" prepare "$@" -o out/f%04d.gif >/dev/null; } 2>&1 | tail -1)
  printf '%-22s %6d frames %8d KB %7s s\n' "$name" "$(ls out | wc -l)" "${report% *}" "${report#* }"
}
list=(f*.png)
inputs=()
for times in 1 4 16; do
  while ((${#inputs[@]} < times * ${#list[@]})); do inputs+=("${list[@]}"); done
  run "png x$times" "${inputs[@]}"
done
gifs=()
for times in 1 4 16; do
  while ((${#gifs[@]} < times)); do gifs+=(anim.gif); done
  run "animated gif x$times" "${gifs[@]}"
done

#!/usr/bin/env bash
# How well and how fast the prepare core gives a sequence one colour table,
# side by side with three independent tools, each making one 256-colour
# table for all frames and mapping every frame without dithering:
#
#   ImageMagick  -colors 256 over all frames appended, then +dither -remap
#   ffmpeg       palettegen=stats_mode=full (reserve_transparent=0, so that
#                it has all 256 entries too), then paletteuse=dither=none
#   pngquant     --nofs over all frames appended, cut back into frames
#
# For each sequence and tool: PSNR over all frames, both the source and the
# result as the display shows them (6 bits a channel, widened as the player
# widens them); the median wall time of ROUNDS interleaved runs (reading the
# PPM frames to writing the pictures); and the size of the XAV that flipr
# builds from the result (another tool's frames are given one table first,
# exactly, so that flipr can compare their colour numbers). Our GIF files
# are decoded by ImageMagick for the PSNR, as an independent reader.
#
# The sequences, FRAMES frames of 320 x 200, are made here from pictures
# that ImageMagick carries (rose: is a photograph, wizard: a drawing) and,
# when the Debian emscripten package is installed, its test screenshot (a
# rendered scene with photographic textures):
#   sprite    the rose photograph, still, behind the wizard moving across
#   pan       a pan over the rose photograph at twice the size
#   fade      the rose photograph fading to black
#   scene     a pan over the screenshot (when present)
#   drawing   a pan down the wizard drawing
#   pixelart  the wizard cut to 16 colours, doubled without smoothing,
#             moving over a flat background
# Our rows with ordered and diffuse dithering show what dithering costs in
# XAV size. Last, the peak memory of ours for the frames once and four times
# over, and (when emscripten is installed) the same pictures from the core
# built for WebAssembly, byte for byte.
#
#   bench/prepare_quality.sh        (ROUNDS=5 FRAMES=30 by default;
#                                    FLIPR=path picks the flipr to use)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing_common.sh
source "$root/bench/timing_common.sh"
rounds=${ROUNDS:-5}
frames=${FRAMES:-30}
im=${IM:-/usr/bin/convert}
[ -x "$im" ] || im=convert
for tool in "$im" ffmpeg pngquant c++; do
  command -v "$tool" >/dev/null || { echo "prepare_quality: needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
use_flipr "$root"
c++ -O2 -std=c++20 -ffp-contract=off -I"$root" -o "$work/prepare_frames" \
  "$root/bench/tools/prepare_frames.cpp" "$root"/prepare/*.cpp
pf=$work/prepare_frames

# --- The sequences -----------------------------------------------------------
src=$work/src
mkdir -p "$src"
"$im" rose: -resize '320x200!' "$src/rose.ppm"
"$im" rose: -resize '640x400!' "$src/rose_big.ppm"
"$im" wizard: -resize 96x116 -fuzz 8% -transparent white "$src/sprite.png"
"$im" wizard: -resize 320x "$src/wizard_tall.ppm"
"$im" wizard: -resize 80x96 -background '#3a5f8a' -flatten +dither -colors 16 -sample 200% "$src/art.png"
scene_picture=/usr/share/emscripten/tests/screenshot.jpg

sequences=(sprite pan fade drawing pixelart)
[ -r "$scene_picture" ] && sequences=(sprite pan fade scene drawing pixelart)

frame_name() { printf '%s/f%03d.ppm' "$1" "$2"; }
make_sequence() {
  local name=$1 dir=$work/seq/$1 k
  mkdir -p "$dir"
  for ((k = 1; k <= frames; k++)); do
    local out
    out=$(frame_name "$dir" "$k")
    case $name in
      sprite) "$im" "$src/rose.ppm" "$src/sprite.png" -geometry "+$((k * 7))+$((40 + (k % 10) * 3))" -composite -depth 8 "$out" ;;
      pan) "$im" "$src/rose_big.ppm" -crop "320x200+$(((k - 1) * 300 / frames))+$(((k - 1) * 180 / frames))" +repage -depth 8 "$out" ;;
      fade) "$im" "$src/rose.ppm" -fill black -colorize "$(((k - 1) * 90 / (frames - 1)))%" -depth 8 "$out" ;;
      scene) "$im" "$scene_picture" -crop "320x200+$(((k - 1) * 270 / frames))+$(((k - 1) * 240 / frames))" +repage -depth 8 "$out" ;;
      drawing) "$im" "$src/wizard_tall.ppm" -crop "320x200+0+$(((k - 1) * 180 / frames))" +repage -depth 8 "$out" ;;
      pixelart) "$im" -size 320x200 'xc:#203040' "$src/art.png" -geometry "+$((k * 5))+4" -composite -depth 8 "$out" ;;
    esac
  done
}
for s in "${sequences[@]}"; do make_sequence "$s"; done

# --- The tools ---------------------------------------------------------------
# run_TOOL SEQUENCE OUT: the pictures in OUT (ours: GIF, the others: PNG).
run_magick() {
  "$im" "$2"/f*.ppm -append +dither -colors 256 -unique-colors "$1/palette.png"
  "$im" "$2"/f*.ppm +dither -remap "$1/palette.png" -scene 1 +adjoin "$1/o%03d.png"
}
run_ffmpeg() {
  ffmpeg -v error -y -i "$2/f%03d.ppm" -vf palettegen=stats_mode=full:reserve_transparent=0 "$1/palette.png"
  ffmpeg -v error -y -i "$2/f%03d.ppm" -i "$1/palette.png" -lavfi paletteuse=dither=none -start_number 1 "$1/o%03d.png"
}
run_pngquant() {
  "$im" "$2"/f*.ppm -append +repage "$1/all.png"
  pngquant --nofs --force --output "$1/all-q.png" 256 "$1/all.png"
  "$im" "$1/all-q.png" +repage -crop 320x200 +repage -scene 1 +adjoin "$1/o%03d.png"
}

tools=(ours magick ffmpeg pngquant)
# run TOOL SEQUENCE OUTDIR [DITHER]
run() {
  local tool=$1 seq=$work/seq/$2 out=$3
  rm -rf "$out" && mkdir -p "$out"
  case $tool in
    ours) "$pf" prepare --dither "${4:-none}" "$out/o%03d.gif" "$seq"/f*.ppm 2>/dev/null ;;
    magick) run_magick "$out" "$seq" ;;
    ffmpeg) run_ffmpeg "$out" "$seq" ;;
    pngquant) run_pngquant "$out" "$seq" ;;
  esac
}

# quality TOOL SEQUENCE OUTDIR: "PSNR XAV-bytes" of the pictures there.
quality() {
  local tool=$1 seq=$work/seq/$2 out=$3 k
  for ((k = 1; k <= frames; k++)); do
    local picture
    picture=$(printf '%s/o%03d' "$out" "$k")
    if [ "$tool" = ours ]; then "$im" "$picture.gif" -depth 8 "$(printf '%s/d%03d.ppm' "$out" "$k")"; else "$im" "$picture.png" -type truecolor -depth 8 "$(printf '%s/d%03d.ppm' "$out" "$k")"; fi
  done
  local psnr
  psnr=$("$pf" psnr "$seq/f%03d.ppm" "$out/d%03d.ppm" "$frames")
  if [ "$tool" = ours ]; then
    (cd "$out" && "$FLIPR" anim "o001.gif+$frames" >/dev/null)
  else
    "$pf" index "$out/x%03d.gif" "$out"/d*.ppm 2>/dev/null
    (cd "$out" && "$FLIPR" anim "x001.gif+$frames" >/dev/null)
  fi
  echo "$psnr $(stat -c %s "$out/anim.xav")"
}

printf '%-9s %-16s %8s %9s %10s\n' sequence tool "PSNR dB" "time ms" "XAV bytes"
for s in "${sequences[@]}"; do
  declare -A times=()
  for ((r = 0; r < rounds; r++)); do
    # Interleaved: each round starts with the next tool.
    for ((t = 0; t < ${#tools[@]}; t++)); do
      tool=${tools[$(((t + r) % ${#tools[@]}))]}
      start=$(now)
      run "$tool" "$s" "$work/out/$tool" >/dev/null 2>&1 || { echo "prepare_quality: $tool failed on $s" >&2; exit 1; }
      end=$(now)
      times[$tool]+="$((end - start)) "
    done
  done
  for tool in "${tools[@]}"; do
    ms=$(for v in ${times[$tool]}; do echo "$v"; done | median)
    read -r psnr bytes < <(quality "$tool" "$s" "$work/out/$tool")
    printf '%-9s %-16s %8s %9d %10d\n' "$s" "$tool" "$psnr" $((ms / 1000)) "$bytes"
  done
  for dither in ordered diffuse; do
    run ours "$s" "$work/out/ours-$dither" "$dither"
    read -r psnr bytes < <(quality ours "$s" "$work/out/ours-$dither")
    printf '%-9s %-16s %8s %9s %10d\n' "$s" "ours $dither" "$psnr" - "$bytes"
  done
  unset times
done

# Memory: the same frames four times over need no more.
seq=$work/seq/${sequences[0]}
one=$( { /usr/bin/time -f %M "$pf" prepare "$work/m%03d.gif" "$seq"/f*.ppm 2>&1 >/dev/null; } | tail -1)
four=$( { /usr/bin/time -f %M "$pf" prepare "$work/m%03d.gif" "$seq"/f*.ppm "$seq"/f*.ppm "$seq"/f*.ppm "$seq"/f*.ppm 2>&1 >/dev/null; } | tail -1)
echo "peak memory of ours: ${one} KB for $frames frames, ${four} KB for $((4 * frames))"

# The same bytes from the WebAssembly build of the core, when emscripten is
# installed: every sequence, every dithering mode.
if command -v em++ >/dev/null && command -v node >/dev/null; then
  NODE_PATH=${NODE_PATH:-/usr/share/nodejs} em++ -O2 -std=c++20 -ffp-contract=off -msimd128 -I"$root" \
    -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1 -o "$work/prepare_frames.js" \
    "$root/bench/tools/prepare_frames.cpp" "$root"/prepare/*.cpp
  compared=0
  for s in "${sequences[@]}"; do
    for dither in none ordered diffuse; do
      rm -rf "$work/native" "$work/wasm" && mkdir -p "$work/native" "$work/wasm"
      "$pf" prepare --dither "$dither" "$work/native/o%03d.gif" "$work/seq/$s"/f*.ppm 2>/dev/null
      node "$work/prepare_frames.js" prepare --dither "$dither" "$work/wasm/o%03d.gif" "$work/seq/$s"/f*.ppm 2>/dev/null
      diff -r "$work/native" "$work/wasm" >/dev/null || { echo "WebAssembly differs from native: $s, $dither" >&2; exit 1; }
      compared=$((compared + frames))
    done
  done
  echo "WebAssembly and native: the same bytes in all $compared pictures"
fi

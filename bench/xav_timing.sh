#!/usr/bin/env bash
# Timing of the companion program on two benchmark sequences of 200 GIF
# pictures of 320 x 200 at 8 bits (a: sprites over a still background; d:
# scrolling sideways), each beside the FLIPR run that built the file:
#   - xav check with the pictures (plays the file and compares every state);
#     goal: at most 1.1 x FLIPR's time;
#   - xav render to an animated GIF; goal: at most 1.2 x FLIPR's time on a
#     and 2 x on d, the file at most 1.03 x the size of gifsicle -O1's on the
#     same pictures.
# Peak memory of render beside gifsicle's (goal: no more) and FLIPR's (goal:
# at most 4.6 MB). Every command runs pinned to one core, interleaved round
# by round; the figures are medians. Needs c++, cmake, gifsicle and xav's
# libraries (giflib among them).
#
#   bench/xav_timing.sh [ROUNDS]    (default 9; FLIPR= and XAV= to use built binaries)
#   CPU=n          the core to pin to (default: the last one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-9}
count=200
cpu=${CPU:-$(($(nproc) - 1))}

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
c++ -O2 -std=c++20 -o "$work/make_sequence" "$root/bench/tools/make_sequence.cpp" -lgif
c++ -O2 -std=c++20 -o "$work/peak_memory" "$root/bench/tools/peak_memory.cpp"

gifs=()
for ((i = 1; i <= count; i++)); do printf -v n '%03d' "$i"; gifs+=("g$n.gif"); done
kinds=(a d)
for k in "${kinds[@]}"; do
  mkdir -p "$work/$k/made" "$work/$k/gif"
  "$work/make_sequence" "$k" "$work/$k/made" "$count"
  mv "$work/$k"/made/g*.gif "$work/$k/gif/"
  rm -rf "$work/$k/made"
  dir=$work/$k/gif
  # One run of each first: the files in the page cache, every tool working.
  (cd "$dir" && "$FLIPR" anim g001.gif+$count >/dev/null) || { echo "FLIPR fails on $k" >&2; exit 1; }
  (cd "$dir" && "$XAV" check anim.xav g001.gif+$count >/dev/null) || { echo "xav check finds problems in $k" >&2; exit 1; }
  (cd "$dir" && gifsicle -O1 -o gifsicle.gif "${gifs[@]}")
done

pinned() { taskset -c "$cpu" "$@"; }
peak() {  # DIRECTORY COMMAND...: the command's peak memory in KiB
  local dir=$1; shift
  (cd "$dir" && "$work/peak_memory" "$@" 2>&1 >/dev/null | awk '/^peak/ { print $2 }')
}
for k in "${kinds[@]}"; do
  dir=$work/$k/gif
  : > "$work/$k.flipr"; : > "$work/$k.check"; : > "$work/$k.render"
  for ((i = 0; i < rounds; i++)); do
    time_us "$dir" pinned "$FLIPR" anim g001.gif+$count >> "$work/$k.flipr"
    time_us "$dir" pinned "$XAV" check anim.xav g001.gif+$count >> "$work/$k.check"
    time_us "$dir" pinned "$XAV" render anim.xav --first g001.gif -o xav.gif >> "$work/$k.render"
  done
done

echo "pictures: $count GIF of 320 x 200 x 8 bits; core $cpu; $rounds interleaved rounds, medians"
echo
echo "| case | xav | FLIPR build | ratio | goal | |"
echo "|---|---|---|---|---|---|"
row() {  # case, xav µs, FLIPR µs, goal
  awk -v n="$1" -v x="$2" -v f="$3" -v g="$4" 'BEGIN {
    printf "| %s | %.1f ms | %.1f ms | %.2f× | ≤ %s× | %s |\n", n, x / 1000, f / 1000, x / f, g, (x <= g * f) ? "met" : "not met" }'
}
for k in "${kinds[@]}"; do
  fl=$(median < "$work/$k.flipr")
  row "$k: xav check with pictures" "$(median < "$work/$k.check")" "$fl" 1.1
  goal=2; [ "$k" = a ] && goal=1.2
  row "$k: xav render to GIF" "$(median < "$work/$k.render")" "$fl" "$goal"
done
echo
echo "| sequence | xav render GIF | gifsicle -O1 | size ratio (goal ≤ 1.03×) | render peak (goal ≤ gifsicle) | gifsicle peak | FLIPR peak (goal ≤ 4.6 MB) |"
echo "|---|---|---|---|---|---|---|"
for k in "${kinds[@]}"; do
  dir=$work/$k/gif
  ours=$(wc -c < "$dir/xav.gif"); theirs=$(wc -c < "$dir/gifsicle.gif")
  rp=$(peak "$dir" "$XAV" render anim.xav --first g001.gif -o xav.gif)
  gp=$(peak "$dir" gifsicle -O1 -o gifsicle.gif "${gifs[@]}")
  fp=$(peak "$dir" "$FLIPR" anim g001.gif+$count)
  awk -v k="$k" -v a="$ours" -v b="$theirs" -v rp="$rp" -v gp="$gp" -v fp="$fp" 'BEGIN {
    printf "| %s | %d bytes | %d bytes | %.3f× (%s) | %d KiB (%s) | %d KiB | %d KiB (%s) |\n",
      k, a, b, a / b, (a <= 1.03 * b) ? "met" : "not met", rp, (rp <= gp) ? "met" : "not met", gp, fp,
      (fp * 1024 <= 4600000) ? "met" : "not met" }'
done

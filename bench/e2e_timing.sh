#!/usr/bin/env bash
# End-to-end timing of FLIPR on four picture sequences, each as GIF and as PCX
# files, beside the floors it is measured against:
#   a  200 x 320 x 200 x 8 bits, sprites moving over a still background
#   b  100 x 640 x 480 x 8 bits, scrolling sideways
#   c  100 x 640 x 350, 16 colours in four planes, scrolling sideways
# FLIPR runs with and without /s where the pictures fit in memory (not b,
# and not c as GIF, which reads as 8 bits a pixel), else with /s only.
#   d  200 x 320 x 200 x 8 bits, scrolling sideways
# Floors: for PCX a plain C loop that only decodes the same files; for GIF a
# giflib decode of every file plus the bounding box of its changes. gifsicle
# -O1 assembling the same GIF files into an animation is shown beside them.
# Slow mode is also set against its floor plus a plain C loop that does only
# the temporary-file work /s cannot do without for pictures of that size, in
# the same directory (bench/tools/temp_file_floor.cpp): what is left is
# FLIPR's own overhead.
#
# Every command runs pinned to one core, all of them interleaved round by
# round; the figures are medians. The goals are printed with the ratios.
# Needs c++, cmake, giflib (libgif-dev) and gifsicle.
#
#   bench/e2e_timing.sh [ROUNDS]   (default 5)
#   FLIPR=path     time a built binary instead of building one
#   BASELINE=path  also time another build of FLIPR in the same rounds, check
#                  that it writes the same files and output, and print the
#                  two side by side
#   CPU=n          the core to pin to (default: the last one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
cpu=${CPU:-$(($(nproc) - 1))}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/timing_common.sh"
use_flipr "$root"
for tool in make_sequence giflib_decode_box; do
  c++ -O2 -std=c++20 -o "$work/$tool" "$root/bench/tools/$tool.cpp" -lgif
done
for tool in plain_pcx_decode temp_file_floor; do
  c++ -O2 -std=c++20 -o "$work/$tool" "$root/bench/tools/$tool.cpp"
done

kinds=(a b c d)
declare -A count=([a]=200 [b]=100 [c]=100 [d]=200)
# Bytes of one temporary file: the picture's whole pixel block as FLIPR reads
# it (c as PCX is four planes of 1 bit a pixel, as GIF one of 8 bits).
declare -A spill=([a.pcx]=64000 [a.gif]=64000 [b.pcx]=307200 [b.gif]=307200
  [c.pcx]=112000 [c.gif]=224000 [d.pcx]=64000 [d.gif]=64000)
declare -A names=(
  [a]="a: 200 x 320x200x8, sprites" [b]="b: 100 x 640x480x8, scroll"
  [c]="c: 100 x 640x350, 16 colours" [d]="d: 200 x 320x200x8, scroll")
# GIF and PCX files in directories of their own, so that neither format's
# runs pay for the other's names.
for k in "${kinds[@]}"; do
  mkdir -p "$work/$k/pcx" "$work/$k/gif"
  "$work/make_sequence" "$k" "$work/$k/pcx"
  mv "$work/$k"/pcx/g*.gif "$work/$k/gif/"
done


# Each measurement: a key and the command that makes it, run in the
# sequence's directory. The names are expanded here for the other tools, as
# FLIPR expands its own numbered sequence.
declare -A command dir
keys=()
add() { keys+=("$1"); dir[$1]=$2; command[$1]=$3; }
for k in "${kinds[@]}"; do
  n=${count[$k]}
  gifs=$(printf 'g%03d.gif ' $(seq 1 "$n")); pcxs=$(printf 'p%03d.pcx ' $(seq 1 "$n"))
  # Two pictures of b, or of c read from GIF (8 bits a pixel), and a frame's
  # codes do not fit in memory together.
  [ "$k" != b ] && add "$k.pcx.flipr" "$work/$k/pcx" "$FLIPR anim p001.pcx+$n"
  [ "$k" != b ] && [ "$k" != c ] && add "$k.gif.flipr" "$work/$k/gif" "$FLIPR anim g001.gif+$n"
  add "$k.pcx.slow" "$work/$k/pcx" "$FLIPR /s anim p001.pcx+$n"
  add "$k.gif.slow" "$work/$k/gif" "$FLIPR /s anim g001.gif+$n"
  if [ -n "${BASELINE:-}" ]; then
    for key in "${keys[@]}"; do
      case $key in $k.*.flipr | $k.*.slow) add "$key.base" "${dir[$key]}" "${command[$key]/#$FLIPR/$BASELINE}" ;; esac
    done
  fi
  add "$k.pcx.floor" "$work/$k/pcx" "$work/plain_pcx_decode $pcxs"
  add "$k.gif.floor" "$work/$k/gif" "$work/giflib_decode_box $gifs"
  add "$k.gif.gifsicle" "$work/$k/gif" "gifsicle -O1 -o anim.gif $gifs"
  for f in pcx gif; do add "$k.$f.temp" "$work/$k/$f" "$work/temp_file_floor ${spill[$k.$f]} $((n - 1))"; done
done

run() { (cd "${dir[$1]}" && taskset -c "$cpu" ${command[$1]} > "$work/out" 2>&1) || { echo "failed: ${command[$1]}" >&2; cat "$work/out" >&2; exit 1; }; }

# One run of each first, so the files are in the page cache and every tool
# has shown that it works on them. Slow mode must build the same file as
# memory mode, and the baseline the same file and output as FLIPR.
for key in "${keys[@]}"; do
  run "$key"
  case $key in *.flipr | *.slow | *.base) cp "${dir[$key]}/anim.xav" "$work/$key.xav"; cp "$work/out" "$work/$key.out" ;; esac
  case $key in
    *.slow) same=${key%.slow}.flipr
            if [ -f "$work/$same.xav" ] && ! cmp -s "$work/$key.xav" "$work/$same.xav"; then
              echo "$key: /s builds another file than memory mode" >&2; exit 1
            fi ;;
    *.base) same=${key%.base}
            if ! cmp -s "$work/$key.xav" "$work/$same.xav" || ! cmp -s "$work/$key.out" "$work/$same.out"; then
              echo "$same: the baseline writes another file or output" >&2; exit 1
            fi ;;
  esac
done

for ((i = 0; i < rounds; i++)); do
  for key in "${keys[@]}"; do
    start=$(now); run "$key"; end=$(now)
    echo $((end - start)) >> "$work/$key.times"
  done
done
declare -A ms
for key in "${keys[@]}"; do ms[$key]=$(median < "$work/$key.times" | awk '{ printf "%.1f", $1 / 1000 }'); done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "FLIPR: $FLIPR; core $cpu; medians of $rounds interleaved rounds, ms"
echo
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a + b }'; }
echo "| sequence | format | FLIPR | FLIPR /s | floor | temporary files | floor + temporary files | /s ÷ that | gifsicle -O1 |"
echo "|---|---|---|---|---|---|---|---|---|"
for k in "${kinds[@]}"; do
  for f in pcx gif; do
    g=-; [ $f = gif ] && g=${ms[$k.gif.gifsicle]}
    both=$(sum "${ms[$k.$f.floor]}" "${ms[$k.$f.temp]}")
    echo "| ${names[$k]} | ${f^^} | ${ms[$k.$f.flipr]:--} | ${ms[$k.$f.slow]} | ${ms[$k.$f.floor]} |" \
      "${ms[$k.$f.temp]} | $both | $(ratio "${ms[$k.$f.slow]}" "$both")× | $g |"
  done
done
if [ -n "${BASELINE:-}" ]; then
  echo
  echo "Baseline: $BASELINE"
  echo
  echo "| sequence | format | run | baseline | FLIPR | FLIPR / baseline |"
  echo "|---|---|---|---|---|---|"
  for k in "${kinds[@]}"; do
    for f in pcx gif; do
      for m in flipr slow; do
        [ -n "${ms[$k.$f.$m]:-}" ] || continue
        mode=plain; [ $m = slow ] && mode=/s
        echo "| ${names[$k]} | ${f^^} | $mode | ${ms[$k.$f.$m.base]} | ${ms[$k.$f.$m]} | $(ratio "${ms[$k.$f.$m]}" "${ms[$k.$f.$m.base]}")× |"
      done
    done
  done
fi
echo
echo "| case | FLIPR | compared with | ratio | goal | |"
echo "|---|---|---|---|---|---|"
goal() {  # case, FLIPR key, other key, description of the other, goal
  local r; r=$(ratio "${ms[$2]}" "${ms[$3]}")
  local met; met=$(awk -v r="$r" -v g="$5" 'BEGIN { print (r <= g) ? "met" : "not met" }')
  echo "| $1 | ${ms[$2]} ms | $4: ${ms[$3]} ms | $r× | ≤ $5× | $met |"
}
goal "d, PCX" d.pcx.flipr d.pcx.floor "plain decode" 1.8
goal "d, GIF" d.gif.flipr d.gif.floor "giflib decode + box" 0.5
goal "a, PCX, /s" a.pcx.slow a.pcx.floor "plain decode" 2
goal "a, GIF, /s" a.gif.slow a.gif.flipr "the run without /s" 1.5
goal "b, PCX, /s" b.pcx.slow b.pcx.floor "plain decode" 2
goal "b, GIF, /s" b.gif.slow b.gif.floor "giflib decode + box" 0.6
goal "d, GIF, /s" d.gif.slow d.gif.floor "giflib decode + box" 0.75
goal "a, GIF" a.gif.flipr a.gif.floor "giflib decode + box" 0.35
goal "a, PCX" a.pcx.flipr a.pcx.floor "plain decode" 1.2
goal "a, GIF" a.gif.flipr a.gif.gifsicle "gifsicle -O1" 0.35
echo
echo "Slow mode beside the least it can take: the work it must do anyway (decoding, or"
echo "the same run without /s) plus the temporary-file loop. A goal is within reach"
echo "only where that least stays under it."
echo
echo "| case | FLIPR /s | least it can take | ms | FLIPR /s beyond it | least ÷ goal's base | goal | within reach |"
echo "|---|---|---|---|---|---|---|---|"
slow_goal() {  # case, /s key, goal's base key, goal, description of the least, keys it sums
  local name=$1 slow=$2 base=$3 goal=$4 what=$5; shift 5
  local least=0 key; for key in "$@"; do least=$(sum "$least" "${ms[$key]}"); done
  local beyond; beyond=$(awk -v a="${ms[$slow]}" -v b="$least" 'BEGIN { printf "%.1f", a - b }')
  local r; r=$(ratio "$least" "${ms[$base]}")
  local reach; reach=$(awk -v r="$r" -v g="$goal" 'BEGIN { print (r <= g) ? "yes" : "no" }')
  echo "| $name | ${ms[$slow]} ms | $what | $least | $beyond ms | $r× | ≤ $goal× | $reach |"
}
slow_goal "a, PCX, /s" a.pcx.slow a.pcx.floor 2 "plain decode + temporary files" a.pcx.floor a.pcx.temp
slow_goal "a, GIF, /s" a.gif.slow a.gif.flipr 1.5 "run without /s + temporary files" a.gif.flipr a.gif.temp
slow_goal "b, PCX, /s" b.pcx.slow b.pcx.floor 2 "plain decode + temporary files" b.pcx.floor b.pcx.temp
slow_goal "b, GIF, /s" b.gif.slow b.gif.floor 0.6 "temporary files alone" b.gif.temp
slow_goal "d, GIF, /s" d.gif.slow d.gif.floor 0.75 "run without /s + temporary files" d.gif.flipr d.gif.temp

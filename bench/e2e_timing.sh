#!/usr/bin/env bash
# End-to-end timing of FLIPR on four picture sequences, each as GIF and as PCX
# files, beside the floors it is measured against:
#   a  200 x 320 x 200 x 8 bits, sprites moving over a still background
#   b  100 x 640 x 480 x 8 bits, scrolling sideways
#   c  100 x 640 x 350, 16 colours in four planes, scrolling sideways
# FLIPR runs with and without /s where the pictures fit in memory (not b,
# and not c as GIF, which reads as 8 bits a pixel), else with /s only.
#   d  200 x 320 x 200 x 8 bits, scrolling sideways
#
# Floors (bench/tools):
#   decode     for PCX a plain C loop that only decodes the files; for GIF a
#              giflib decode of every file plus the bounding box of its
#              changes
#   pipeline   decode, the change box by memcmp, the boxes' bytes written in
#              one write a frame to a new file, renamed over the earlier
#              output as FLIPR replaces its own (flushed first)
#   temporary  the temporary-file work of /s for pictures of that size, in
#              the same directory: create, write, delete and rename
#              pic1.tmp/pic2.tmp as a run does, without reading them back
#              (the least slow mode must do); the variant that also reads
#              them back is shown beside it
# gifsicle -O1 assembling the same GIF files into an animation is shown too.
# Where floors are added together, one process start is taken off (each
# floor is a process of its own; the run is one).
#
# Every command runs pinned to one core, all of them interleaved round by
# round; the figures are medians. Every run replaces an earlier output of
# its own, as a user's rebuild does. The goals are printed with the ratios.
# Needs c++, cmake, giflib (libgif-dev) and gifsicle.
#
#   bench/e2e_timing.sh [ROUNDS]   (default 5)
#   FLIPR=path     time a built binary instead of building one
#   BASELINE=path  also time another build of FLIPR in the same rounds (it
#                  writes an output of its own name), check that it writes
#                  the same files and output, and print the two side by side
#   CPU=n          the core to pin to (default: the last one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
cpu=${CPU:-$(($(nproc) - 1))}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/timing_common.sh"
use_flipr "$root"
for tool in make_sequence giflib_decode_box pipeline_floor; do
  c++ -O2 -std=c++20 -o "$work/$tool" "$root/bench/tools/$tool.cpp" -lgif
done
for tool in plain_pcx_decode temp_file_floor empty_process; do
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
# runs pay for the other's names, both made alike: written elsewhere, then
# moved into a new directory in name order.
for k in "${kinds[@]}"; do
  mkdir -p "$work/$k/made" "$work/$k/pcx" "$work/$k/gif"
  "$work/make_sequence" "$k" "$work/$k/made"
  mv "$work/$k"/made/p*.pcx "$work/$k/pcx/"
  mv "$work/$k"/made/g*.gif "$work/$k/gif/"
  rmdir "$work/$k/made"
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
      case $key in
        $k.*.flipr | $k.*.slow)
          base=${command[$key]/#$FLIPR/$BASELINE}
          add "$key.base" "${dir[$key]}" "${base/ anim / base }" ;;
      esac
    done
  fi
  add "$k.pcx.floor" "$work/$k/pcx" "$work/plain_pcx_decode $pcxs"
  add "$k.gif.floor" "$work/$k/gif" "$work/giflib_decode_box $gifs"
  add "$k.pcx.pipeline" "$work/$k/pcx" "$work/pipeline_floor pcx floor.out $pcxs"
  add "$k.gif.pipeline" "$work/$k/gif" "$work/pipeline_floor gif floor.out $gifs"
  add "$k.gif.gifsicle" "$work/$k/gif" "gifsicle -O1 -o anim.gif $gifs"
  for f in pcx gif; do
    add "$k.$f.temp" "$work/$k/$f" "$work/temp_file_floor --no-read-back ${spill[$k.$f]} $((n - 1))"
    add "$k.$f.tempread" "$work/$k/$f" "$work/temp_file_floor ${spill[$k.$f]} $((n - 1))"
  done
done
add start "$work" "$work/empty_process"

run() { (cd "${dir[$1]}" && taskset -c "$cpu" ${command[$1]} > "$work/out" 2>&1) || { echo "failed: ${command[$1]}" >&2; cat "$work/out" >&2; exit 1; }; }

# One run of each first, so the files are in the page cache and every tool
# has shown that it works on them. Slow mode must build the same file as
# memory mode, and the baseline the same file and output as FLIPR.
for key in "${keys[@]}"; do
  run "$key"
  case $key in
    *.flipr | *.slow) cp "${dir[$key]}/anim.xav" "$work/$key.xav"; cp "$work/out" "$work/$key.out" ;;
    # The baseline's summary names its own output.
    *.base) cp "${dir[$key]}/base.xav" "$work/$key.xav"; sed 's/base\.xav/anim.xav/' "$work/out" > "$work/$key.out" ;;
  esac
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
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a + b }'; }
least() {  # floors added together, one process start taken off
  local total=0 key; for key in "$@"; do total=$(sum "$total" "${ms[$key]}"); done
  [ $# -gt 1 ] && total=$(awk -v a="$total" -v s="${ms[start]}" -v n=$# 'BEGIN { printf "%.1f", a - (n - 1) * s }')
  echo "$total"
}
echo "FLIPR: $FLIPR; core $cpu; medians of $rounds interleaved rounds, ms; a process start: ${ms[start]} ms"
echo
echo "| sequence | format | FLIPR | FLIPR /s | decode | pipeline | temporary files | with read-back | gifsicle -O1 |"
echo "|---|---|---|---|---|---|---|---|---|"
for k in "${kinds[@]}"; do
  for f in pcx gif; do
    g=-; [ $f = gif ] && g=${ms[$k.gif.gifsicle]}
    echo "| ${names[$k]} | ${f^^} | ${ms[$k.$f.flipr]:--} | ${ms[$k.$f.slow]} | ${ms[$k.$f.floor]} |" \
      "${ms[$k.$f.pipeline]} | ${ms[$k.$f.temp]} | ${ms[$k.$f.tempread]} | $g |"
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
goal() {  # case, FLIPR key, goal, description of the other, the keys whose least it is
  local name=$1 key=$2 target=$3 what=$4; shift 4
  local base; base=$(least "$@")
  local r; r=$(ratio "${ms[$key]}" "$base")
  local met; met=$(awk -v r="$r" -v g="$target" 'BEGIN { print (r <= g) ? "met" : "not met" }')
  echo "| $name | ${ms[$key]} ms | $what: $base ms | $r× | ≤ $target× | $met |"
}
goal "d, PCX" d.pcx.flipr 1.1 "pipeline floor" d.pcx.pipeline
goal "a, PCX" a.pcx.flipr 1.1 "pipeline floor" a.pcx.pipeline
goal "a, GIF" a.gif.flipr 1.1 "pipeline floor" a.gif.pipeline
# Slow mode against the same run in memory plus the least temporary-file
# work; where the pictures do not fit in memory, the pipeline floor stands
# for the run without /s.
for k in "${kinds[@]}"; do
  for f in pcx gif; do
    if [ -n "${ms[$k.$f.flipr]:-}" ]; then
      goal "$k, ${f^^}, /s" "$k.$f.slow" 1.1 "memory mode + temporary files" "$k.$f.flipr" "$k.$f.temp"
    else
      goal "$k, ${f^^}, /s" "$k.$f.slow" 1.1 "pipeline floor + temporary files" "$k.$f.pipeline" "$k.$f.temp"
    fi
  done
done
goal "a, GIF, /s" a.gif.slow 2.6 "memory mode" a.gif.flipr
goal "a, PCX, /s" a.pcx.slow 2.6 "plain decode" a.pcx.floor
goal "b, PCX, /s" b.pcx.slow 2.2 "plain decode" b.pcx.floor
goal "d, GIF, /s" d.gif.slow 0.65 "giflib decode + box" d.gif.floor
goal "d, GIF" d.gif.flipr 0.5 "giflib decode + box" d.gif.floor
goal "a, GIF" a.gif.flipr 0.35 "gifsicle -O1" a.gif.gifsicle

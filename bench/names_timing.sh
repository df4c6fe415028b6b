#!/usr/bin/env bash
# How the cost of finding files grows with the directory around them.
# Times two runs over small pictures (32 x 20 at 8 bits, clip format), each
# in a directory of its own and again beside 20,000 other files:
#   - slow mode (/s), 500 pictures: pic1.tmp and pic2.tmp are created,
#     renamed and deleted every frame;
#   - 500 pictures stored under upper-case names (F001.CLP ...), named in
#     lower case on the command line, so every name is found without regard
#     to case;
#   - the same with mixed-case names (F001.Clp ...), which only the
#     directory's table of names can resolve.
# Prints, for each, the median times and the ratio crowded / empty (goal: at
# most 1.5), and the ratio of 500 pictures to 250 in the crowded directory
# (goal: about 2, the cost linear in the number of pictures).
#
#   bench/names_timing.sh [ROUNDS]        (default 5; FLIPR=path to use a built binary)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
others=20000

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/timing_common.sh"
use_flipr "$root"

# make_pictures DIRECTORY PREFIX EXTENSION COUNT: PREFIX001.EXTENSION ...,
# a square moving one column a picture over a flat background.
make_pictures() {
  python3 - "$@" <<'EOF'
import struct, sys
directory, prefix, extension, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
width, height = 32, 20
for k in range(count):
    pixels = bytearray([0x20]) * (width * height)
    for row in range(4, 12):
        for column in range(8):
            pixels[row * width + (k + column) % width] = 0xF0
    header = struct.pack('<5HB', 11 + len(pixels), width, height, 0, 0, 8)
    with open('%s/%s%03d.%s' % (directory, prefix, k + 1, extension), 'wb') as out:
        out.write(header + pixels)
EOF
}

for place in empty crowded; do
  mkdir -p "$work/$place/slow" "$work/$place/upper" "$work/$place/mixed"
  make_pictures "$work/$place/slow" f clp 500
  make_pictures "$work/$place/upper" F CLP 500
  make_pictures "$work/$place/mixed" F Clp 500
done
for kind in slow upper mixed; do
  (cd "$work/crowded/$kind" && seq -f "other%05g.dat" 1 "$others" | xargs touch)
done

# median_ms DIRECTORY COMMAND...: the median wall time of ROUNDS runs.
median_ms() {
  local dir=$1; shift
  local times=() start end
  for ((r = 0; r < rounds; r++)); do
    start=$(now)
    (cd "$dir" && "$@" >/dev/null)
    end=$(now)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (rounds + 1) / 2 ))p"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

report() {
  local what=$1 options=$2 kind=$3
  local empty crowded half
  # shellcheck disable=SC2086
  empty=$(median_ms "$work/empty/$kind" "$FLIPR" $options out f001.clp+500)
  # shellcheck disable=SC2086
  crowded=$(median_ms "$work/crowded/$kind" "$FLIPR" $options out f001.clp+500)
  # shellcheck disable=SC2086
  half=$(median_ms "$work/crowded/$kind" "$FLIPR" $options out f001.clp+250)
  echo "$what: empty ${empty} ms, beside $others files ${crowded} ms" \
       "-> crowded/empty $(ratio "$crowded" "$empty") (goal <= 1.5);" \
       "250 pictures ${half} ms -> 500/250 $(ratio "$crowded" "$half") (goal about 2)"
}

report "/s, 500 pictures" "/s" slow
report "upper-case names, 500 pictures" "" upper
report "mixed-case names, 500 pictures" "" mixed

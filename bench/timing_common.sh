# Shared by the timing scripts (sourced, not run): wall-clock timing of whole
# commands, medians, and the benchmark sequence of 320 x 200 x 8 pictures.

# use_flipr ROOT: FLIPR is the program to time: as given, or else an
# optimised build of this tree made in ROOT/build/e2e.
use_flipr() {
  if [ -z "${FLIPR:-}" ]; then
    cmake -S "$1" -B "$1/build/e2e" -DCMAKE_BUILD_TYPE=Release -DFLIPR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$1/build/e2e" --target flipr -j8 >/dev/null
    FLIPR=$1/build/e2e/flipr
  fi
}

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds

# time_us DIRECTORY COMMAND... : runs the command there, prints its wall time.
time_us() {
  local dir=$1; shift
  local start end
  start=$(now)
  (cd "$dir" && "$@" >/dev/null 2>&1) || { echo "failed: $*" >&2; exit 1; }
  end=$(now)
  echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# make_sequences ROOT WORK COUNT: COUNT pictures of sequence a (a few sprites
# moving over a still background) as WORK/pcx/p001.pcx ... and
# WORK/gif/g001.gif ... (the GIF files written with giflib).
make_sequences() {
  local root=$1 work=$2 count=$3
  c++ -O2 -std=c++20 -o "$work/make_sequence" "$root/bench/tools/make_sequence.cpp" -lgif
  mkdir -p "$work/pcx" "$work/gif"
  "$work/make_sequence" a "$work/pcx" "$count"
  mv "$work"/pcx/g*.gif "$work/gif/"
}

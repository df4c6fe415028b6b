#!/usr/bin/env bash
# Compiles decoder/xav_decode.h (its declarations alone, and with the
# implementation) with the exact lines it promises to pass warning-free:
#
#   tools/check_decoder_builds.sh CC CXX     C89, C++98 and C++20
#   tools/check_decoder_builds.sh --int16    SDCC for the Z80 and the STM8,
#                                            where int has 16 bits; exits 77
#                                            (skipped) without Debian sdcc
set -euo pipefail
header_dir="$(cd "$(dirname "$0")/../decoder" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/declarations.c" <<'C'
#include "xav_decode.h"
int main(void) { return xav_error_text(XAV_OK)[0] == 'n' ? 0 : 1; }
C
cat >"$work/implementation.c" <<'C'
#define XAV_DECODE_IMPLEMENTATION
#include "xav_decode.h"
#include "xav_decode.h"
C
# With the library's two calls replaced, as a caller without one would.
cat >"$work/own_copies.c" <<'C'
static void fill(unsigned char* to, int value, unsigned long n) { while (n-- > 0) *to++ = (unsigned char)value; }
static void copy(unsigned char* to, const unsigned char* from, unsigned long n) { while (n-- > 0) *to++ = *from++; }
#define XAV_MEMSET(to, value, n) fill(to, value, n)
#define XAV_MEMCPY(to, from, n) copy(to, from, n)
#define XAV_DECODE_BUFFER 16
#define XAV_DECODE_IMPLEMENTATION
#include "xav_decode.h"
C

compile() {
  echo "+ $*"
  "$@"
}

if [ "${1:-}" = --int16 ]; then
  command -v sdcc >/dev/null || { echo "skipped: sdcc is not installed (Debian sdcc)"; exit 77; }
  printf 'char int_is_16_bits[sizeof(int) == 2 ? 1 : -1];\n' >"$work/width.c"
  # SDCC is slow: every compile at once, each with its own output.
  pids=()
  for target in z80 stm8; do
    for f in width declarations implementation own_copies; do
      compile sdcc "-m$target" --std-c89 --Werror -I"$header_dir" -c "$work/$f.c" -o "$work/$f-$target.rel" &
      pids+=($!)
    done
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  ((failed == 0)) || { echo "xav_decode.h does not compile where int has 16 bits" >&2; exit 1; }
  echo "xav_decode.h compiles where int has 16 bits"
  exit 0
fi

[ $# -eq 2 ] || { echo "usage: tools/check_decoder_builds.sh CC CXX | --int16" >&2; exit 2; }
cc=$1 cxx=$2
flags=(-pedantic -Wall -Wextra -Werror -I"$header_dir" -c)
for f in declarations implementation own_copies; do
  compile "$cc" -std=c89 "${flags[@]}" -x c "$work/$f.c" -o "$work/$f.o"
  for std in c++98 c++20; do
    compile "$cxx" -std=$std "${flags[@]}" -x c++ "$work/$f.c" -o "$work/$f.o"
  done
done
echo "xav_decode.h compiles as C89, C++98 and C++20 without a warning"

#!/usr/bin/env bash
# Compiles decoder/xav_decode.h (its declarations alone, and with the
# implementation) with the exact lines it promises to pass warning-free:
#
#   tools/check_decoder_builds.sh CC CXX     C89, C++98 and C++20
#   tools/check_decoder_builds.sh --int16 CC SDCC for the Z80 and the STM8,
#                                            where int has 16 bits; then
#                                            tests/decoder/int16_states.c on
#                                            a simulated Z80 must print what
#                                            it prints on the host (CC). Exits
#                                            77 (skipped) without Debian's
#                                            sdcc and sdcc-ucsim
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
  for tool in sdcc sz80 python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed (Debian sdcc, sdcc-ucsim, python3)"; exit 77; }
  done
  host_cc=${2:-cc}
  # The cases: every XAV fuzz file, a row of 36000 bytes (counts and
  # columns past 32767) and rows above 32767.
  python3 - "$work/int16_cases.h" "$header_dir"/../fuzz/corpus/xav/* "$header_dir"/../fuzz/regressions/xav/* <<'PY'
import os, sys
def u16(v): return bytes([v & 255, v >> 8])
def u32(v): return u16(v & 0xFFFF) + u16(v >> 16)
def xav(bpp, last_plane, frames):
    head, body = u16(len(frames)) + bytes([bpp, last_plane]), b""
    for (w, h, l, t, codes) in frames:
        head += u32(len(body)) + u32(len(codes)) + u16(w) + u16(h) + u16(l) + u16(t)
        body += codes
    return head + body
cases = [(f.split("/fuzz/")[1], open(f, "rb").read()) for f in sorted(sys.argv[2:])]
literal = bytes((i * 7 + 3) & 255 for i in range(1000))
# skip 33000, repeat 2000 x 77, literal of 1000
cases.append(("wide-row", xav(8, 0, [(36000, 1, 0, 0, b"\x00\xe8\x80\x40\xd0\x07\x77\x80\xe8\x03" + literal)])))
cases.append(("high-rows", xav(1, 0, [(8, 2, 0, 35000, b"\x81\xa5\x41\x3c"), (8, 1, 0, 0, b"\x81\xff"), (0, 0, 0, 0, b"")])))
with open(sys.argv[1], "w") as h:
    for i, (name, data) in enumerate(cases):
        h.write("static const unsigned char case%d[] = {%s};\n" % (i, ",".join(str(b) for b in data) or "0"))
    h.write("static const struct {\n    const char* name;\n    const unsigned char* bytes;\n    unsigned long size;\n} cases[] = {\n")
    h.write(",\n".join('    {"%s", case%d, %dul}' % (n, i, len(d)) for i, (n, d) in enumerate(cases)))
    h.write("};\n#define CASE_COUNT %du\n" % len(cases))
PY
  printf 'char int_is_16_bits[sizeof(int) == 2 ? 1 : -1];\n' >"$work/width.c"
  # SDCC is slow: every compile at once, each with its own output.
  pids=()
  for target in z80 stm8; do
    for f in width declarations implementation own_copies; do
      compile sdcc "-m$target" --std-c89 --Werror -I"$header_dir" -c "$work/$f.c" -o "$work/$f-$target.rel" &
      pids+=($!)
    done
  done
  # The program for the simulated Z80: code from 0x0200, data from 0x5000;
  # the simulator's interface sits at 0x4FF0, which the code must not reach.
  program="$header_dir/../tests/decoder/int16_states.c"
  compile sdcc -mz80 --std-c89 -DINT16_SIMULATED --code-loc 0x0200 --data-loc 0x5000 -I"$header_dir" -I"$work" \
    "$program" -o "$work/z80.ihx" &
  pids+=($!)
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  ((failed == 0)) || { echo "xav_decode.h does not compile where int has 16 bits" >&2; exit 1; }
  echo "xav_decode.h compiles where int has 16 bits"
  compile "$host_cc" -std=c89 -pedantic -Wall -Wextra -Werror -I"$header_dir" -I"$work" "$program" -o "$work/host"
  "$work/host" >"$work/host.txt"
  code_start=$(awk '$2 == "s__INITIALIZER" { print $1 }' "$work/z80.map")
  code_length=$(awk '$2 == "l__INITIALIZER" { print $1 }' "$work/z80.map")
  code_end=$((16#$code_start + 16#$code_length))
  ((code_end < 0x4FF0)) || { echo "the Z80 program's code reaches the simulator's interface" >&2; exit 1; }
  printf 'run\nquit\n' | sz80 -I "if=rom[0x4ff0],out=$work/z80.txt" "$work/z80.ihx" >"$work/sim.log" 2>&1
  [ "$(tail -n 1 "$work/host.txt")" = end ] || { echo "the host run did not finish" >&2; exit 1; }
  if ! diff "$work/host.txt" "$work/z80.txt"; then
    cat "$work/sim.log"
    echo "the decoder plays differently where int has 16 bits" >&2
    exit 1
  fi
  echo "xav_decode.h plays $(grep -c . "$work/host.txt") lines the same on a simulated Z80 as on the host"
  exit 0
fi

[ $# -eq 2 ] || { echo "usage: tools/check_decoder_builds.sh CC CXX | --int16 [CC]" >&2; exit 2; }
cc=$1 cxx=$2
flags=(-pedantic -Wall -Wextra -Werror -I"$header_dir" -c)
for f in declarations implementation own_copies; do
  compile "$cc" -std=c89 "${flags[@]}" -x c "$work/$f.c" -o "$work/$f.o"
  for std in c++98 c++20; do
    compile "$cxx" -std=$std "${flags[@]}" -x c++ "$work/$f.c" -o "$work/$f.o"
  done
done
echo "xav_decode.h compiles as C89, C++98 and C++20 without a warning"

// Packed blocks of PIC files (also used by packed BSAVE screen images).
//
// A block in far memory, as stored in the file:
//
//   offset 0  word   L: length of the whole block, these 5 header bytes included
//   offset 2  word   U: the number of bytes the block unpacks to
//   offset 4  byte   run marker
//   offset 5  L - 5  items:  byte != marker         one output byte
//                            marker, n, v           v repeated n times (n = 1..255)
//                            marker, 0, lo, hi, v   v repeated hi:lo times
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

constexpr std::uint16_t kBlockHeaderBytes = 5;

struct BlockOutput {
    std::uint16_t declared;  // U, the block's second word
    std::uint32_t written;   // bytes stored from the destination onwards
    // False when the block is damaged: L below 5, an item cut off by the end
    // of the block, or output that would pass the destination limit. Nothing
    // is stored past the limit either way.
    bool whole;
};

// Unpacks the block that starts at paragraph `block` (a buffer of at least L
// bytes, L being the block's first word) to `destination`. Reads only the L
// bytes of the block and stores at most `limit` bytes.
BlockOutput unpackBlock(Paragraph block, FarAddress destination, std::uint32_t limit);

}  // namespace flipr

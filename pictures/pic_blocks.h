// Packed data of the PIC, BSAVE and clip formats: one item grammar, one
// unpacker of it for each destination shape, and one routine that reads a
// packed block from the file.
//
// Items, after a marker byte chosen by the file:
//   byte != marker         one output byte
//   marker, n, v           v repeated n times (n = 1..255)
//   marker, 0, lo, hi, v   v repeated hi:lo times
//
// A packed block (PIC files and packed BSAVE screens), in far memory as
// stored in the file:
//   offset 0  word   L: length of the whole block, these 5 header bytes included
//   offset 2  word   U: the number of bytes the block unpacks to
//   offset 4  byte   the marker
//   offset 5  L - 5  items
#pragma once

#include <cstdint>

#include "pictures/readers.h"
#include "platform/little_endian.h"
#include "platform/types.h"

namespace flipr {

constexpr std::uint16_t kBlockHeaderBytes = 5;

struct PackedItem {
    std::uint32_t count;
    std::uint8_t value;
};

// Takes the item at data[at] (at < end) and moves `at` past it; false when
// the item is cut off by `end`.
inline bool takePackedItem(const std::uint8_t* data, std::uint32_t end, std::uint8_t marker, std::uint32_t& at,
                           PackedItem& item) {
    const std::uint8_t byte = data[at++];
    if (byte != marker) {
        item = PackedItem{1, byte};
        return true;
    }
    if (at >= end) return false;
    std::uint32_t count = data[at++];
    if (count == 0) {
        if (end - at < 2) return false;
        count = wordAt(data + at);
        at += 2;
    }
    if (at >= end) return false;
    item = PackedItem{count, data[at++]};
    return true;
}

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

// What a reader does when the block's buffer cannot be had: PIC refuses the
// file as too large for the memory, after it has checked the block's U
// against the room; BSAVE ends the program with the overflow report, having
// read only L.
enum class BlockMemory { Refuse, EndProgram };

// Reads the next block from the file into a far buffer of exactly its
// length L and unpacks it to `destination`, where `room` bytes are free;
// `declared` gets its U. A block that is cut off, has a length outside
// 5-65,520, would unpack past the room, is damaged, or does not produce
// exactly the U bytes it declares gives its reason; the buffer is released
// on every way out.
LoadReason readPackedBlock(FileHandle handle, FarAddress destination, std::uint32_t room, BlockMemory memory,
                           std::uint16_t& declared);

}  // namespace flipr

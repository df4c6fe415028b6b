// The near memory pool: small blocks inside the 64 KiB near data area, first
// fit over an address-ordered free list, sharing its room with the stack.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

constexpr std::uint16_t kStackReserve = 512;

// Header in front of every block, free or in use.
struct NearBlockHeader {
    NearPtr link;        // next free block, or the header itself when in use
    std::uint16_t size;  // data bytes after the header; even
};
static_assert(sizeof(NearBlockHeader) == 4);

// Puts the pool into its start state: heap empty just above the
// uninitialised static data, no free blocks.
void resetNearPool();

NearPtr nearAlloc(std::uint16_t size);
// Zero-fills the first `size` bytes; ends the program on exhaustion.
NearPtr nearAllocOrDie(std::uint16_t size);
void nearFree(NearPtr pointer);
// Releases the block a variable names, if any, and clears the variable.
void nearRelease(NearPtr& pointer);
// Gives the block a new size (0 keeps its size, an odd one is made even): it
// is released, then taken again at the first free place that fits, which may
// be where it was, else at the top of the heap; its contents move there (as
// many bytes as the new size holds). Returns 0 when neither has room; the
// block is then released.
NearPtr nearRealloc(NearPtr pointer, std::uint16_t size);
std::uint16_t nearFreeSpace();

}  // namespace flipr

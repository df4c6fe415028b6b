// Far memory blocks: paragraph blocks of conventional memory, managed by
// editing the system's chain of memory control blocks directly.
#pragma once

#include <cstdint>

#include "model/work_areas.h"
#include "platform/types.h"

namespace flipr {

// Forgets the arena; the next farAlloc probes again.
void resetFarMemory();

Paragraph farAlloc(std::uint16_t paragraphs);
Paragraph farAllocOrDie(std::uint16_t paragraphs);
void farFree(Paragraph handle);
// Gives the block a new size in paragraphs (0 keeps its size): it is
// released, then taken again at the lowest place that fits, which may be
// where it was, and its contents are copied there (as many paragraphs as
// both sizes hold). Returns the new handle, 0 for a handle of 0. Ends the
// program with the reallocation overflow report when no place fits.
Paragraph farResizeOrDie(Paragraph handle, std::uint16_t paragraphs);
// Joins every run of adjacent free blocks into one (the only place that
// merges; farFree relies on it) and returns the size of the largest.
std::uint16_t farLargestFree();

// Releases the block a variable names, if any, and clears the variable.
void farRelease(Paragraph& handle);

// The most bytes a block is asked for by byte count: (count + 15) / 16 then
// stays within 16 bits. Readers that buffer a part of a file in one far block
// refuse parts longer than this.
constexpr std::uint32_t kFarBlockByteLimit = model::kLargestFarBlockBytes;
// (count + 15) / 16 paragraphs; 0 for counts above kFarBlockByteLimit, which
// would wrap.
Paragraph farAllocBytes(std::uint32_t count);
// Ends the program with the overflow report, naming the true size, for counts
// above kFarBlockByteLimit too.
Paragraph farAllocBytesOrDie(std::uint32_t count);
// The allocation overflow report for a request of any size, also one that a
// 16-bit count cannot hold (its figure then stops at 65,535k).
[[noreturn]] void farAllocationOverflow(std::uint64_t paragraphs);

// (bytes + 15) / 16, kept in 16 bits.
std::uint16_t paragraphsFor(std::uint32_t bytes);
// position / 16 and position mod 16.
FarAddress splitLinear(std::uint32_t position);
// Byte `position` of the block that starts at paragraph `block`.
FarAddress farAddressIn(Paragraph block, std::uint32_t position);

// Moves count bytes between two far addresses; correct when the ranges
// overlap.
void farMove(FarAddress source, FarAddress destination, std::uint32_t count);

// Copies between far memory and a host buffer (usually in the near data
// area). Whatever address is named, the transfer is cut where the machine's
// memory ends; bytes asked for beyond it come out as 0.
void farToNear(FarAddress address, void* buffer, std::uint16_t count);
void nearToFar(FarAddress address, const void* buffer, std::uint16_t count);
// The same from a linear byte position (paragraph * 16 + offset), which also
// names the bytes past 0xFFFF:0xFFFF that a long transfer walks into.
void linearToNear(std::uint32_t linear, void* buffer, std::uint16_t count);
void nearToLinear(std::uint32_t linear, const void* buffer, std::uint16_t count);
// How many of `count` bytes from a linear position lie in the machine's
// memory.
std::uint16_t bytesInMemory(std::uint32_t linear, std::uint16_t count);
std::uint32_t linearOf(FarAddress address);

}  // namespace flipr

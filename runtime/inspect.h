// The runtime's parts that only the tests reach: the pools' inner state, the
// heap's raw growth, the paragraph copy and the formatter on any writer.
// The program's own code does not include this header.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "runtime/console_out.h"

namespace flipr {

// The near pool: its first byte, the top of the heap, the first free block.
NearPtr heapBase();
NearPtr heapTop();
NearPtr freeListFirst();
// Moves the top of the heap up by `size` bytes (made even); 0 when the
// reserve below the stack does not allow it.
NearPtr growHeap(std::uint16_t size);

// The far allocator's arena, 0 until the first farAlloc finds it.
Paragraph arenaStart();
// Copies paragraphs in ascending address order, as a word-by-word copy does
// (a destination inside the source repeats its first part), in pieces of at
// most 64 KiB, cut at the end of the machine's memory.
void farCopyParagraphs(Paragraph source, Paragraph destination, std::uint16_t paragraphs);

// The formatter of printFormatted on any write routine.
void formatTo(WriteRoutine write, FileHandle handle, const char* format, ...);

}  // namespace flipr

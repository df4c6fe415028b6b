// Far memory blocks: paragraph blocks of conventional memory, managed by
// editing the system's chain of memory control blocks directly.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

// Forgets the arena (arenaStart = 0); the next farAlloc probes again.
void resetFarMemory();
Paragraph arenaStart();

Paragraph farAlloc(std::uint16_t paragraphs);
Paragraph farAllocOrDie(std::uint16_t paragraphs);
void farFree(Paragraph handle);
Paragraph farResize(Paragraph handle, std::uint16_t paragraphs);
std::uint16_t farLargestFree();
void farCopyParagraphs(Paragraph source, Paragraph destination, std::uint16_t paragraphs);

// (bytes + 15) / 16, kept in 16 bits.
std::uint16_t paragraphsFor(std::uint32_t bytes);
// position / 16 and position mod 16.
FarAddress splitLinear(std::uint32_t position);

}  // namespace flipr

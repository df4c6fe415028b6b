// The modelled system's memory service over the chain of memory control
// blocks in conventional memory.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

constexpr std::uint16_t kSysErrorChainDamaged = 7;
constexpr std::uint16_t kSysErrorNoMemory = 8;
constexpr std::uint16_t kSysErrorBadBlock = 9;

// Allocates `paragraphs` paragraphs from the first free block that holds
// them, splitting it; free blocks are not merged. Returns the block's first
// data paragraph, or 0 with `error` set.
Paragraph sysAllocate(std::uint16_t paragraphs, std::uint16_t& error);

// Marks the block whose first data paragraph is `block` free, without merging
// it with its neighbours. Returns 0 or an error code.
std::uint16_t sysRelease(Paragraph block);

// Resizes a block in place: shrinking splits off a free block behind it,
// growing takes from a free block right behind it. Returns 0 or an error code.
std::uint16_t sysResize(Paragraph block, std::uint16_t paragraphs);

}  // namespace flipr

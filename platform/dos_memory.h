// The original system's memory service over the chain of memory control
// blocks in conventional memory.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

constexpr std::uint16_t kDosErrorChainDamaged = 7;
constexpr std::uint16_t kDosErrorNoMemory = 8;
constexpr std::uint16_t kDosErrorBadBlock = 9;

// Allocates `paragraphs` paragraphs from the first free block that holds
// them, splitting it; free blocks are not merged. Returns the block's first
// data paragraph, or 0 with `error` set.
Paragraph dosAllocate(std::uint16_t paragraphs, std::uint16_t& error);

// Marks the block whose first data paragraph is `block` free, without merging
// it with its neighbours. Returns 0 or an error code.
std::uint16_t dosRelease(Paragraph block);

// Resizes a block in place: shrinking splits off a free block behind it,
// growing takes from a free block right behind it. Returns 0 or an error code.
std::uint16_t dosResize(Paragraph block, std::uint16_t paragraphs);

}  // namespace flipr

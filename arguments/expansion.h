// Argument expansion: file patterns become the names of the matching files,
// numbered sequences ("f01+3") become the names they count through.
// The driver runs it first thing; `xav pictures` runs it to list a build's
// pictures the same way.
#pragma once

#include <cstdint>

#include "model/command_line.h"
#include "platform/types.h"

namespace flipr {

// Replaces the vector (a near pointer to `argc` near text pointers) by its
// expansion; both live in the near pool for the rest of the run.
void expandArguments(std::uint16_t& argc, NearPtr& argv);

// Bytes held back from the string space for the entry table and the pool.
constexpr std::uint16_t kExpansionReserve = 0x1400;
constexpr std::uint16_t kEntryTableBytes = model::kEntryTableBytes;
constexpr std::uint16_t kMaxEntries = model::kMaxEntries;

// Appends a copy of the text to the string space and its pointer to the
// entry table; ends the program with "TO MANY PARAMETERS!" when either is full.
void addEntry(const char* text);

// The directory search's note of the file that a pattern found for entry
// `entry` of the expanded vector (see sysUseFoundFile); 0 when no pattern
// made the entry.
std::uint32_t foundFileOf(std::uint16_t entry);

// Count the digits of the text up or down by one, in place; a carry or
// borrow past the first character is lost.
void incrementName(char* text);
void decrementName(char* text);

}  // namespace flipr

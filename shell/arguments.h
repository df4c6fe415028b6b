// Argument expansion: file patterns become the names of the matching files,
// numbered sequences ("f01+3") become the names they count through.
//
// expandArguments itself is declared in builder/argument_expansion.h, where
// the driver that runs it finds it.
#pragma once

#include <cstdint>

#include "builder/argument_expansion.h"
#include "platform/types.h"

namespace flipr {

// Bytes held back from the string space for the entry table and the pool.
constexpr std::uint16_t kExpansionReserve = 0x1400;
constexpr std::uint16_t kEntryTableBytes = 0x1000;
constexpr std::uint16_t kMaxEntries = kEntryTableBytes / 2;

// Appends a copy of the text to the string space and its pointer to the
// entry table; ends the program with "TO MANY PARAMETERS!" when either is full.
void addEntry(const char* text);

// Count the digits of the text up or down by one, in place; a carry or
// borrow past the first character is lost.
void incrementName(char* text);
void decrementName(char* text);

}  // namespace flipr

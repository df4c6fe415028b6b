// Basic types of the simulated 16-bit machine.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "records are laid over little-endian machine bytes");

namespace flipr {

// A paragraph number: 16-byte unit of conventional memory. Far block handles
// are paragraph numbers; 0 means "no block".
using Paragraph = std::uint16_t;

// An offset into the 64 KiB near data area; 0 is the null pointer.
using NearPtr = std::uint16_t;

// Handle number of an open file, as the modelled file services hand them out.
using FileHandle = std::uint16_t;

// Where a seek's offset counts from, numbered as the file services take it.
enum class SeekOrigin : std::uint8_t { Start = 0, Current = 1, End = 2 };

// A paragraph-and-offset address in conventional memory.
struct FarAddress {
    Paragraph paragraph = 0;
    std::uint16_t offset = 0;
};

}  // namespace flipr

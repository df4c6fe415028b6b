// The delta encoder: a frame body of skip, repeat and literal codes for the
// changed rectangle of every plane.
//
//   first byte   follows                 meaning
//   0x00         count (16-bit LE)       skip count bytes (64 or more)
//   0x01..0x3F   -                       skip 1..63 bytes
//   0x40         count (16-bit LE), v    repeat v count times (64 or more)
//   0x41..0x7F   v                       repeat v (first - 0x40) times (3..63)
//   0x80         count (16-bit LE), data literal of count bytes (128 or more)
//   0x81..0xFF   data                    literal of (first - 0x80) bytes
//
// Codes run plane by plane, row by row inside the rectangle, each row
// covering exactly rectBytes bytes, with nothing between rows or planes.
#pragma once

#include <cstdint>

#include "builder/row_source.h"
#include "builder/xav_format.h"
#include "pictures/picture.h"
#include "platform/types.h"

namespace flipr {

// Writes the body for the entry's rectangle from offset 0 of the far block
// `buffer` and stores its byte count in entry.length (0 for an all-zero
// rectangle). With xorMode the stored values are old XOR new. The buffer
// must hold encodeBufferBytes(entry, ...) bytes. The old picture's geometry
// applies to both.
//
// Returns false only for spilled sources, when a temporary file cannot be
// opened or the rectangle's bytes cannot be read in full; entry.length is
// then 0.
bool encodeDelta(RowSource& older, RowSource& newer, FrameEntry& entry, Paragraph buffer);
// The same with both pictures' rows read from their pixel blocks.
bool encodeDelta(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry, Paragraph buffer);

// How busy rows' codes are gathered: one by one, or from vectors of 16 or
// 32 bytes where the processor has the instructions. Every way writes the
// same codes; the widest the processor has is used.
enum class Gathering : std::uint8_t { kOneByOne, kVector16, kVector32 };
Gathering widestGathering();
// Gathers with `way`, or with the widest way there is when `way` is wider,
// and returns the way now used: tests hold each way to the same codes.
Gathering useGathering(Gathering way);

// The encode buffer the driver allocates for a rectangle: per row the larger
// of rectBytes + 8 and ceil(3 * rectBytes / 2), rectBytes being
// (bitsPerPixel * width + 7) / 8 in 16 bits, times the planes and rows.
std::uint32_t encodeBufferBytes(const FrameEntry& entry, std::uint8_t bitsPerPixel, std::uint8_t lastPlane);

}  // namespace flipr

// The unpacker of the packed clip variant, shared with the tests.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

// Packed data: a marker byte, then items (pictures/pic_blocks.h). The output
// fills plane 0's planeBytes bytes, then plane 1's (the next plane starts
// (planeBytes + 15) / 16 paragraphs on), and so on up to lastPlane; a run may
// go on from one plane into the next. Bytes after the last plane is full are
// ignored.
//
// Reads only the `length` bytes at `data`. Returns false when they end before
// every plane is full (the planes are then partly written).
bool unpackClip(FarAddress data, std::uint16_t length, std::uint16_t planeBytes, Paragraph pixels,
                std::uint8_t lastPlane);

}  // namespace flipr

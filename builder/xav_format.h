// The XAV file's header and directory entry as the driver keeps them in the
// near pool, exactly as stored (the layout: model/xav_layout.h).
#pragma once

#include <cstdint>

#include "model/xav_layout.h"
#include "platform/types.h"  // asserts the little-endian host the records rely on

namespace flipr {

// The driver writes these records' bytes as they lie in memory, which gives
// the file's little-endian words only on a little-endian host (asserted in
// platform/types.h).
struct XavHeader {
    std::uint16_t frameCount;
    std::uint8_t bitsPerPixel;  // of the first picture
    std::uint8_t lastPlane;     // planes - 1 of the first picture
};
static_assert(sizeof(XavHeader) == model::kXavHeaderBytes);

struct FrameEntry {
    std::uint32_t filePos;  // from the start of the frame-data area
    std::uint32_t length;   // encoded bytes + alignment bytes
    std::uint16_t width;    // changed rectangle in pixels; all 0 when the pictures match
    std::uint16_t height;
    std::uint16_t left;
    std::uint16_t top;
};
static_assert(sizeof(FrameEntry) == model::kXavEntryBytes);

}  // namespace flipr

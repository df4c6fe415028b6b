// A plane of a picture in memory, as change detection and the encoder read
// it: its bytes and how many of them the picture's block holds.
#pragma once

#include <cstdint>

#include "builder/slow_mode.h"
#include "pictures/picture.h"
#include "platform/machine.h"

namespace flipr {

struct PlaneBytes {
    const std::uint8_t* bytes;
    std::uint32_t held;

    // Bytes the block does not hold read as 0.
    std::uint8_t at(std::uint32_t position) const { return position < held ? bytes[position] : 0; }
};

inline PlaneBytes planeInMemory(const Picture& picture, std::uint8_t plane) {
    if (picture.pixels == 0) return PlaneBytes{nullptr, 0};
    const std::uint32_t start = std::uint32_t{plane} * picture.planeParagraphs * 16;
    return PlaneBytes{farBytes(picture.pixels) + start, planeBytesHeld(picture, plane)};
}

}  // namespace flipr

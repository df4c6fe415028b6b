// The 256-entry palette (red, green, blue, each 0-63) that 256-colour
// pictures start from.
#pragma once

#include <cstdint>

namespace flipr {

// Writes the 768 bytes of the table to `destination`.
void defaultPalette(std::uint8_t* destination);

}  // namespace flipr

// Words as the modelled system stores them, low byte first: in files and in
// the records of its memory. Read and written byte by byte, so they hold on
// any host.
#pragma once

#include <cstdint>

namespace flipr {

inline std::uint16_t wordAt(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline void putWordAt(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace flipr

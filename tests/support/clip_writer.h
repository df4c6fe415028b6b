// Writes pictures in the clip format.
#pragma once

#include <cstdint>
#include <vector>

namespace flipr::test {

// A picture as the tests state it: planes one after another, each
// rowBytes * height bytes, rows bottom-up (row 0 = bottom line).
struct RawPicture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t bitsPerPixel = 8;
    std::uint8_t planes = 1;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::vector<std::uint8_t> data;

    std::uint16_t rowBytes() const { return static_cast<std::uint16_t>((width * bitsPerPixel + 7) / 8); }
    std::size_t planeBytes() const { return std::size_t{rowBytes()} * height; }
    std::uint8_t& at(int plane, int row, int column) {
        return data[plane * planeBytes() + std::size_t(row) * rowBytes() + column];
    }
};

// A picture of the given geometry with every byte = fill.
RawPicture rawPicture(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel = 8,
                      std::uint8_t planes = 1, std::uint8_t fill = 0);

// The unpacked clip variant (11-byte header, then the planes).
std::vector<std::uint8_t> clipFile(const RawPicture& picture);

}  // namespace flipr::test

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
RawPicture rawPicture(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel = 8, std::uint8_t planes = 1,
                      std::uint8_t fill = 0);

// The unpacked clip variant (11-byte header, then the planes).
std::vector<std::uint8_t> clipFile(const RawPicture& picture);

// 4 x 1 pixels at 8 bits, every byte `value`: the smallest picture that a
// build's frames can tell from another.
inline RawPicture flat(std::uint8_t value) { return rawPicture(4, 1, 8, 1, value); }

// Appends one run item: the marker, the count (as a count byte, or as 0 and a
// little-endian word when the count is 0 or above 255, or when longForm is
// set), then the value.
void putRun(std::vector<std::uint8_t>& items, std::uint8_t marker, std::uint16_t count, std::uint8_t value,
            bool longForm = false);

// Packs bytes into items: runs for stretches of 4 or more equal bytes and for
// every byte equal to the marker, literals otherwise. Runs never cross the
// end of `bytes`.
std::vector<std::uint8_t> packItems(const std::vector<std::uint8_t>& bytes, std::uint8_t marker);

// The packed clip variant: 12-byte header (geometry and origin from
// `geometry`, 0xFF, mode), then the marker and the items as given. The size
// field counts all of it.
std::vector<std::uint8_t> packedClipFile(const RawPicture& geometry, std::uint8_t marker,
                                         const std::vector<std::uint8_t>& items);
// The same with the picture's own data packed by packItems.
std::vector<std::uint8_t> packedClipFile(const RawPicture& picture, std::uint8_t marker = 0xC5);

}  // namespace flipr::test

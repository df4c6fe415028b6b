// A picture state as a player holds it: every plane's rows, plane after
// plane, rowBytes bytes per row and no padding, rows in the stored order
// (row 0 is the bottom line, as the picture readers keep it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flipr::player {

struct State {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t bitsPerPixel = 0;
    unsigned planes = 0;
    std::vector<std::uint8_t> bytes;

    State() = default;
    State(std::uint16_t w, std::uint16_t h, std::uint8_t bpp, unsigned planeCount, std::uint8_t fill = 0)
        : width(w), height(h), bitsPerPixel(bpp), planes(planeCount), bytes(planeBytes() * planeCount, fill) {}

    std::size_t rowBytes() const { return (std::size_t{width} * bitsPerPixel + 7) / 8; }
    std::size_t planeBytes() const { return rowBytes() * height; }
    std::uint8_t* row(unsigned plane, std::size_t storedRow) {
        return bytes.data() + plane * planeBytes() + storedRow * rowBytes();
    }
    const std::uint8_t* row(unsigned plane, std::size_t storedRow) const {
        return bytes.data() + plane * planeBytes() + storedRow * rowBytes();
    }
    bool sameGeometry(const State& other) const {
        return width == other.width && height == other.height && bitsPerPixel == other.bitsPerPixel &&
               planes == other.planes;
    }
};

// Colour number of the pixel at (x, y), y counted from the top line: plane p
// gives bits p*bpp ... p*bpp+bpp-1; within a row the leftmost pixel sits in
// the high bits. Numbers wider than 32 bits keep their low 32.
std::uint32_t colourAt(const State& state, unsigned x, unsigned y);

// One byte per pixel, width * height bytes, top line first: the low 8 bits
// of each colour number (all of it for layouts of up to 8 bits).
std::vector<std::uint8_t> indexImage(const State& state);

// The same for the w x h pixels from (x, y), y from the top, which must lie
// inside the picture: row i goes to out + i * stride.
void indexRect(const State& state, unsigned x, unsigned y, unsigned w, unsigned h, std::uint8_t* out,
               std::size_t stride);

// FNV-1a, 32 bits.
std::uint32_t fnv1a(const std::uint8_t* bytes, std::size_t count);
inline std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes) { return fnv1a(bytes.data(), bytes.size()); }

// The first pixel, in reading order from the top-left, whose colour number
// differs between two states of the same geometry; false when none does
// (bytes that differ only in a row's unused low bits do not count).
struct PixelDifference {
    unsigned x = 0, y = 0;
    std::uint32_t a = 0, b = 0;
};
bool firstDifference(const State& a, const State& b, PixelDifference& difference);

}  // namespace flipr::player

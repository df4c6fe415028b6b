// Pictures the tests draw as colour numbers, one per pixel, top line first,
// and the planes a picture file holds for them, packed independently of the
// player's own unpacking.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/clip_writer.h"

namespace flipr::test {

// One colour number per pixel, top line first.
struct IndexImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The picture's planes as the frames address them: bit i of a colour number
// goes to plane i / bpp, packed from the high bits of each byte, rows
// bottom-up.
inline RawPicture toPlanes(const IndexImage& image, std::uint8_t bitsPerPixel, std::uint8_t planes) {
    RawPicture raw = rawPicture(image.width, image.height, bitsPerPixel, planes);
    const unsigned mask = (1u << bitsPerPixel) - 1;
    for (unsigned p = 0; p < planes; ++p)
        for (unsigned y = 0; y < image.height; ++y)
            for (unsigned x = 0; x < image.width; ++x) {
                const unsigned bits = (image.pixels[y * image.width + x] >> (p * bitsPerPixel)) & mask;
                const unsigned bit = x * bitsPerPixel;  // from the row's first, most significant bit
                const int row = image.height - 1 - static_cast<int>(y);
                raw.at(static_cast<int>(p), row, static_cast<int>(bit / 8)) |=
                    static_cast<std::uint8_t>(bits << (8 - bitsPerPixel - bit % 8));
            }
    return raw;
}

// A sequence of pictures of one size, as colour numbers.
struct Drawing {
    unsigned width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> states;  // one image per picture
};

// A square of the last colour that moves three pixels right and one down per
// picture over a background of stripes in the colours below it.
inline Drawing movingSquare(unsigned width, unsigned height, unsigned colours, unsigned pictures) {
    Drawing d{width, height, {}};
    for (unsigned k = 0; k < pictures; ++k) {
        std::vector<std::uint8_t> image(std::size_t{width} * height);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                const bool square = x >= 2 + 3 * k && x < 8 + 3 * k && y >= 1 + k && y < 5 + k;
                image[y * width + x] = static_cast<std::uint8_t>(square ? colours - 1 : (x / 3 + y) % (colours - 1));
            }
        d.states.push_back(image);
    }
    return d;
}

// Picture k as planes (toPlanes).
inline RawPicture planesOf(const Drawing& d, unsigned k, std::uint8_t bpp, std::uint8_t planes) {
    return toPlanes({static_cast<std::uint16_t>(d.width), static_cast<std::uint16_t>(d.height), d.states[k]}, bpp,
                    planes);
}

}  // namespace flipr::test

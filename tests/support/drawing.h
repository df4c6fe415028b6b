// Pictures the tests draw as colour numbers, one per pixel, top line first,
// and the planes a picture file holds for them, packed independently of the
// player's own unpacking.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/clip_writer.h"

namespace flipr::test {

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

// Picture k as planes: bit i of a colour number goes to plane i / bpp,
// packed from the high bits of each byte, rows bottom-up.
inline RawPicture planesOf(const Drawing& d, unsigned k, std::uint8_t bpp, std::uint8_t planes) {
    RawPicture p = rawPicture(static_cast<std::uint16_t>(d.width), static_cast<std::uint16_t>(d.height), bpp, planes);
    for (unsigned y = 0; y < d.height; ++y)
        for (unsigned x = 0; x < d.width; ++x) {
            const unsigned colour = d.states[k][y * d.width + x];
            for (unsigned plane = 0; plane < planes; ++plane) {
                const unsigned value = (colour >> (plane * bpp)) & ((1u << bpp) - 1);
                const unsigned bit = x * bpp;
                std::uint8_t& byte =
                    p.at(static_cast<int>(plane), static_cast<int>(d.height - 1 - y), static_cast<int>(bit / 8));
                byte = static_cast<std::uint8_t>(byte | value << (8 - bpp - bit % 8));
            }
        }
    return p;
}

}  // namespace flipr::test

// PNG files of every colour type and bit depth, written by the tests
// themselves (zlib for the compression), so a test states its samples and
// knows every pixel's colour.
#pragma once

#include <cstdint>
#include <vector>

namespace flipr::test {

struct PngPicture {
    std::uint32_t width = 0, height = 0;
    std::uint8_t colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    std::uint8_t bitDepth = 8;    // 1, 2, 4, 8 or 16 as the type allows
    // The samples of every pixel, top row first, channel after channel
    // (palette pictures: the index), each below 2^bitDepth.
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> palette;  // PLTE: 3 bytes per entry
    std::vector<std::uint8_t> trns;     // the tRNS chunk's bytes as stored; empty: none
};

// Channels per pixel of a colour type.
unsigned pngChannels(std::uint8_t colourType);

std::vector<std::uint8_t> pngFile(const PngPicture& picture);

}  // namespace flipr::test

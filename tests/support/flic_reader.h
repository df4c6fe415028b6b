// A strict FLIC reader (.flc, .fli) for the tests, written from the
// format's public description alone: the header's fields, and for every
// frame chunk (the ring frame included) its chunk types and the picture and
// palette a player shows after it. Anything out of place is an error: a
// size that disagrees, a packet past a line's end, an unknown chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flipr::test {

struct FlicHeader {
    std::uint32_t size = 0;
    std::uint16_t magic = 0;   // 0xAF11 FLI, 0xAF12 FLC
    std::uint16_t frames = 0;  // without the ring frame
    std::uint16_t width = 0, height = 0, depth = 0, flags = 0;
    std::uint32_t speed = 0;  // FLC milliseconds, FLI 1/70 s (16 bits)
    std::uint16_t aspectX = 0, aspectY = 0;
    std::uint32_t firstFrame = 0, secondFrame = 0;  // FLC offsets
    std::vector<std::uint8_t> reserved;             // bytes 88 to 127
};

struct FlicFrame {
    std::uint32_t offset = 0;
    std::vector<unsigned> chunkTypes;
    std::vector<std::uint8_t> pixels;   // width * height colour numbers, top line first
    std::vector<std::uint8_t> palette;  // 256 x RGB; COLOR_64 levels widened to 0-255 by (v << 2) | (v >> 4)
};

struct FlicFile {
    FlicHeader header;
    std::vector<FlicFrame> frames;  // header.frames + 1: the ring frame last
};

bool readFlic(const std::vector<std::uint8_t>& bytes, FlicFile& file, std::string& error);

// The RGB of every pixel of a frame, top line first.
std::vector<std::uint8_t> flicRgb(const FlicFrame& frame);

}  // namespace flipr::test

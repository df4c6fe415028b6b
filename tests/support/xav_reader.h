// Reads XAV files back for the tests: the header, the directory, each
// frame's bytes, and a player's step that applies a frame body to a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/clip_writer.h"

namespace flipr::test {

struct XavFrame {
    std::uint32_t filePos = 0;  // from the end of the directory
    std::uint32_t length = 0;   // encoded bytes + alignment bytes
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::vector<std::uint8_t> bytes;  // the `length` bytes the frame occupies
};

struct XavFile {
    std::uint16_t frameCount = 0;
    std::uint8_t bitsPerPixel = 0;
    std::uint8_t lastPlane = 0;
    std::vector<XavFrame> frames;
    std::vector<std::uint8_t> leadingBytes;  // between the directory and frame 0
    std::size_t dataStart = 0;               // file offset of the frame-data area
};

// Parses a whole file. Fails (with a reason in `error`) when the file is too
// short for its directory, when a frame lies outside the file, when the
// frames are not back to back, or when bytes follow the last frame.
bool parseXav(const std::vector<std::uint8_t>& file, XavFile& xav, std::string* error = nullptr);

// Applies one frame to `picture` as a player does: skipped bytes stay,
// literal and repeat bytes are stored (plain frames) or XORed in (xorFrame).
// The rectangle comes from the frame, the plane count from the header. On
// success `consumed` is the number of code bytes the rectangle took; the rest
// of the frame's bytes are its alignment. Fails when the codes overrun a row
// or the frame, or when the rectangle lies outside the picture.
bool applyFrame(const XavFile& xav, const XavFrame& frame, RawPicture& picture, bool xorFrame,
                std::size_t* consumed = nullptr, std::string* error = nullptr);

}  // namespace flipr::test

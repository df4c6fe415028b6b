// Writes PCX files: every header field settable, the run-length encoding, and
// the 0x0C palette that may follow 8-bit image data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/clip_writer.h"

namespace flipr::test {

using Bytes = std::vector<std::uint8_t>;

struct PcxHeader {
    std::uint8_t manufacturer = 0x0A;
    std::uint8_t version = 5;
    std::uint8_t encoding = 1;
    std::uint8_t bitsPerPixel = 8;
    std::uint16_t xmin = 0;
    std::uint16_t ymin = 0;
    std::uint16_t xmax = 0;
    std::uint16_t ymax = 0;
    std::array<std::uint8_t, 48> colours{};  // 16 x red, green, blue
    std::uint8_t planes = 1;
    std::uint16_t bytesPerLine = 0;
};

// The 128 header bytes.
Bytes pcxHeaderBytes(const PcxHeader& header);

// A header for the picture's geometry, with `bytesPerLine` (0: the picture's
// row bytes).
PcxHeader pcxHeaderFor(const RawPicture& picture, std::uint16_t bytesPerLine = 0);

// The decoded scan lines of a picture, top line first: for each line every
// plane's row, padded with `pad` up to `bytesPerLine`.
Bytes pcxScanLines(const RawPicture& picture, std::uint16_t bytesPerLine, std::uint8_t pad = 0);

// Run-length encodes a decoded stream: repeats become runs of at most 63,
// lone bytes with both top bits set become runs of 1. When `lineLength` is
// not 0 no run crosses a multiple of it (as most encoders write).
Bytes pcxEncode(const Bytes& decoded, std::uint16_t lineLength = 0);

// Header, encoded data and, when given, 0x0C and the 768 palette bytes.
Bytes pcxBytes(const PcxHeader& header, const Bytes& data,
               const std::optional<std::array<std::uint8_t, 768>>& trailer = std::nullopt);

// The whole file for a picture, lines encoded without crossing runs.
Bytes pcxFileFor(const RawPicture& picture, std::uint16_t bytesPerLine = 0,
                 const std::optional<std::array<std::uint8_t, 768>>& trailer = std::nullopt);

}  // namespace flipr::test

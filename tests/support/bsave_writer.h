// Writes BSAVE screen dumps, plain and packed, and lays pictures out as the
// display adapters hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/clip_writer.h"

namespace flipr::test {

using Bytes = std::vector<std::uint8_t>;

// A one-plane picture as a screen image of `imageBytes` bytes: screen line k
// (0 = top, the picture's row height - 1 - k) at
// (k mod banks) * 8,192 + (k div banks) * rowBytes; every other byte = fill.
Bytes screenImage(const RawPicture& picture, unsigned banks, std::size_t imageBytes, std::uint8_t fill = 0);

// The 7-byte header (first byte, load segment, load offset 0, length) and
// the image.
Bytes bsavePlain(const Bytes& image, std::uint8_t first = 0xFD, std::uint16_t segment = 0xB800);

// Packed: length 0, the buffer size, the block count (default: the number of
// blocks), then the blocks.
Bytes bsavePacked(std::uint16_t bufferBytes, const std::vector<Bytes>& blocks,
                  std::optional<std::uint16_t> count = std::nullopt, std::uint8_t first = 0xFD);

// Packed with one block starting at offset 7, as files whose block unpacks to
// more than 4,096 bytes may be written.
Bytes bsaveSingleBlock(const Bytes& block, std::uint8_t first = 0xFD);

}  // namespace flipr::test

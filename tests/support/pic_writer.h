// Writes PIC files and packed blocks (the block form is shared with packed
// BSAVE screens).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/clip_writer.h"

namespace flipr::test {

using Bytes = std::vector<std::uint8_t>;

// Every field of a PIC file, so that a test can state exactly the file it
// means, damaged ones included.
struct PicFile {
    std::uint16_t magic = 0x1234;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint8_t planeInfo = 0x08;  // low nibble bits per pixel, high nibble planes - 1
    std::uint8_t marker = 0xFF;
    std::uint8_t modeLetter = 'A';
    std::uint16_t extraType = 0;
    Bytes extra;  // the palette data; its length is N
    // Plane data: `plain` when `blocks` is empty, else the blocks (each a
    // whole block as packBlock or rawBlock make it).
    Bytes plain;
    std::vector<Bytes> blocks;
    std::optional<std::uint16_t> blockCount;  // B; default: blocks.size()
};

Bytes picBytes(const PicFile& file);

// Header fields and plain plane data of a picture.
PicFile picPlain(const RawPicture& picture);
// The same picture packed: each plane cut into blocks of at most
// `blockOutput` unpacked bytes (no block crosses a plane), run marker `marker`.
PicFile picPacked(const RawPicture& picture, std::size_t blockOutput = 4096, std::uint8_t marker = 0xA5);

// A well-formed block for `size` bytes: runs of 4 or more and every marker
// byte become run items (counts above 255 use the wide form).
Bytes packBlock(const std::uint8_t* data, std::size_t size, std::uint8_t marker = 0xA5);
inline Bytes packBlock(const Bytes& data, std::uint8_t marker = 0xA5) {
    return packBlock(data.data(), data.size(), marker);
}
// A block with the given U, marker and items as they are; L = 5 + items.
Bytes rawBlock(std::uint16_t declared, std::uint8_t marker, const Bytes& items);

}  // namespace flipr::test

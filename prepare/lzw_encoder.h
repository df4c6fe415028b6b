// GIF's variable-width LZW, encoding side.
//
// Codes are packed least significant bit first. After a clear code a code
// is minCodeSize + 1 bits wide and grows by one bit as soon as the decoder's
// next free code reaches 2^width (at most 12 bits). The string table is a
// direct child table (4,096 codes x 256 next bytes), so finding the longest
// match costs one load per pixel. A clear code is sent when the table is
// about to fill (code 4,095 is never assigned), so every decoder, whatever
// it does with a full table, reads the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flipr::prepare {

// The encoder's work area: keep one and pass it to every call, so that its
// 2 MiB table is allocated once.
struct LzwEncoder {
    std::vector<std::uint16_t> children;  // code * 256 + byte -> child code, 0 = none
};

// Appends an image's data to `out`: the minimum code size byte, the codes
// (a clear code first, the end code last) in data sub-blocks of at most 255
// bytes, and the zero-length block. `minCodeSize` is 2-8 and every pixel
// value must be below 2^minCodeSize (values are masked to that many bits).
void encodeLzw(LzwEncoder& encoder, const std::uint8_t* pixels, std::size_t count, unsigned minCodeSize,
               std::vector<std::uint8_t>& out);

}  // namespace flipr::prepare

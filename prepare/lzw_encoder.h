// GIF's variable-width LZW, encoding side.
//
// Codes are packed least significant bit first. After a clear code a code
// is minCodeSize + 1 bits wide and grows by one bit as soon as the decoder's
// next free code reaches 2^width (at most 12 bits). The string table is a
// direct child table (2^minCodeSize values x 4,096 codes), so finding the
// longest match costs one load per pixel, and a run of one value one step
// per code sent. By default a clear code is sent
// when the table is about to fill (code 4,095 is never assigned), so every
// decoder, whatever it does with a full table, reads the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flipr::prepare {

// The encoder's work area: keep one and pass it to every call, so that its
// table (up to 2 MiB) is allocated once.
struct LzwEncoder {
    std::vector<std::uint16_t> children;           // value << 12 | code -> child code, when keys agree
    std::vector<std::uint32_t> keys;               // code -> the slot of children it was assigned for
    std::vector<std::vector<std::uint16_t>> runs;  // value -> the codes of 2, 3, ... copies of it
    std::vector<std::uint16_t> runLength;          // code -> copies its string is of one value, or 0
    std::vector<std::uint8_t> runValue;            // code -> that value
};

// When the table is cleared. BeforeFull: as it is about to fill (see
// above). WhenWorse: it fills and is used as it stands, with no new entries,
// while its codes' bits per pixel hold up (see encodeLzw); smaller files on
// photographs and noise, for decoders that keep a full table as the GIF
// format allows (browsers, giflib).
enum class LzwClear { BeforeFull, WhenWorse };

// Appends an image's data to `out`: the minimum code size byte, the codes
// (a clear code first, the end code last) in data sub-blocks of at most 255
// bytes, and the zero-length block. `minCodeSize` is 2-8 and every pixel
// value must be below 2^minCodeSize (values are masked to that many bits).
void encodeLzw(LzwEncoder& encoder, const std::uint8_t* pixels, std::size_t count, unsigned minCodeSize,
               std::vector<std::uint8_t>& out, LzwClear clearing = LzwClear::BeforeFull);

}  // namespace flipr::prepare

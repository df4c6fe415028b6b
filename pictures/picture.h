// The in-memory picture: a 16-byte record in the near pool and one far block
// that holds every plane, rows bottom-up (row 0 is the bottom line).
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

struct Picture {
    Paragraph pixels;      // far block of all planes; 0 when none
    std::uint16_t width;   // pixels per row
    std::uint16_t height;  // rows
    std::int16_t originX;  // position from the file header (PIC, clip)
    std::int16_t originY;
    std::uint8_t bitsPerPixel;      // within one plane
    std::uint8_t lastPlane;         // planes - 1
    std::uint16_t planeParagraphs;  // size of one plane in paragraphs
    NearPtr palette;                // palette block, or 0
};
static_assert(sizeof(Picture) == 16);

// Palette block types (first byte of the block).
constexpr std::uint8_t kPaletteCga = 1;
constexpr std::uint8_t kPalette256 = 4;
constexpr std::uint8_t kPalette16 = 5;

// (width * bitsPerPixel + 7) / 8 in 16-bit arithmetic.
std::uint16_t rowBytesOf(std::uint16_t width, std::uint8_t bitsPerPixel);
inline std::uint16_t rowBytes(const Picture& picture) { return rowBytesOf(picture.width, picture.bitsPerPixel); }
// Bytes of plane `plane` that a picture holds: planeParagraphs * 16 for its
// own planes, 0 above its lastPlane.
inline std::uint32_t planeBytesHeld(const Picture& picture, std::uint8_t plane) {
    return plane <= picture.lastPlane ? std::uint32_t{picture.planeParagraphs} * 16 : 0;
}

// Whether allocPicture can hold a picture of this geometry without any of
// its 16-bit sizes wrapping (rows of at most 8,191 bytes, a block below
// 65,536 paragraphs). Readers refuse other geometries as invalid files.
bool pictureFits(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, std::uint8_t lastPlane);

// Creates the record and its pixel block; ends the program when memory runs
// out. The geometry must pass pictureFits.
Picture* allocPicture(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, std::uint8_t lastPlane);
// Clears the variable, then frees the pixel block, the palette and the record.
void freePicture(Picture*& picture);

}  // namespace flipr

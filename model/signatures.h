// Picture signatures: which reader a file goes to by its first bytes, in the
// order the picture loader tries them, and the pictures flipr does not read
// but knows by their signatures so that a message can name the fix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flipr::model {

// GIF is told by its first three bytes alone; every other format needs the
// first twelve, and a file that is none of them is read as a clip, which
// has no signature.
constexpr std::size_t kGifSignatureBytes = 3;
constexpr std::size_t kSignatureBytes = 12;

// The bytes the tests below look at; the readers check them again.
constexpr std::uint8_t kGifSignature[kGifSignatureBytes] = {'G', 'I', 'F'};
constexpr std::uint16_t kPicMagic = 0x1234;    // word 0
constexpr std::uint8_t kPicPackedMark = 0xFF;  // byte 11
constexpr std::uint8_t kBsaveMarks[] = {0xFD, 0xFE};
constexpr std::uint8_t kPcxManufacturer = 0x0A;
constexpr std::uint8_t kPcxEncodingRle = 1;

constexpr bool isGifSignature(const std::uint8_t* b) {
    return b[0] == kGifSignature[0] && b[1] == kGifSignature[1] && b[2] == kGifSignature[2];
}
constexpr bool isBsaveMark(std::uint8_t b) { return b == kBsaveMarks[0] || b == kBsaveMarks[1]; }

enum class PictureFormat { Gif, Pic, Bsave, Pcx, Clip, TooShort };

// TooShort when `count` is below what the test needs (3 bytes, or 12 for
// anything but GIF).
PictureFormat detectFormat(const std::uint8_t* first, std::size_t count);
const char* formatName(PictureFormat format);

enum class ForeignFormat { None, Png, Jpeg, Bmp, Webp };

ForeignFormat detectForeign(const std::uint8_t* first, std::size_t count);
const char* foreignName(ForeignFormat format);

// Whether the bytes begin with a picture signature: GIF, PIC, BSAVE or PCX
// (the clip has none), or PNG, JPEG, BMP or WebP.
bool carriesPictureSignature(const std::uint8_t* first, std::size_t count);

}  // namespace flipr::model

#include "model/signatures.h"

#include <algorithm>

namespace flipr::model {

namespace {

// Each test looks at no more than the bytes it names.
// The magic word 0x1234 and a packed-variant marker where a clip has none
// (12 bytes).
bool isPic(const std::uint8_t* b, std::size_t count) {
    return count >= 12 && (b[0] | b[1] << 8) == kPicMagic && b[11] == kPicPackedMark;
}
// A screen dump loaded at a whole segment, offset 0 (5 bytes).
bool isBsave(const std::uint8_t* b, std::size_t count) {
    return count >= 5 && isBsaveMark(b[0]) && b[1] == 0 && b[3] == 0 && b[4] == 0;
}
// Manufacturer byte, version, run-length encoding and a bit depth (4 bytes).
bool isPcx(const std::uint8_t* b, std::size_t count) {
    return count >= 4 && b[0] == kPcxManufacturer && b[1] <= 16 && b[2] == kPcxEncodingRle && b[3] >= 1 && b[3] <= 8;
}

}  // namespace

PictureFormat detectFormat(const std::uint8_t* b, std::size_t count) {
    if (count < kGifSignatureBytes) return PictureFormat::TooShort;
    if (isGifSignature(b)) return PictureFormat::Gif;
    // The loader reads the 12 bytes a clip header needs before it chooses.
    if (count < kSignatureBytes) return PictureFormat::TooShort;
    if (isPic(b, count)) return PictureFormat::Pic;
    if (isBsave(b, count)) return PictureFormat::Bsave;
    if (isPcx(b, count)) return PictureFormat::Pcx;
    return PictureFormat::Clip;
}

const char* formatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Gif: return "GIF";
        case PictureFormat::Pic: return "PIC";
        case PictureFormat::Bsave: return "BSAVE";
        case PictureFormat::Pcx: return "PCX";
        case PictureFormat::Clip: return "clip";
        case PictureFormat::TooShort: break;
    }
    return "?";
}

ForeignFormat detectForeign(const std::uint8_t* b, std::size_t count) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (count >= 8 && std::equal(png, png + 8, b)) return ForeignFormat::Png;
    if (count >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ForeignFormat::Jpeg;
    if (count >= 2 && b[0] == 'B' && b[1] == 'M') return ForeignFormat::Bmp;
    if (count >= 12 && std::equal(b, b + 4, "RIFF") && std::equal(b + 8, b + 12, "WEBP")) return ForeignFormat::Webp;
    return ForeignFormat::None;
}

const char* foreignName(ForeignFormat format) {
    switch (format) {
        case ForeignFormat::Png: return "PNG";
        case ForeignFormat::Jpeg: return "JPEG";
        case ForeignFormat::Bmp: return "BMP";
        case ForeignFormat::Webp: return "WebP";
        case ForeignFormat::None: break;
    }
    return "?";
}

// Each signature on the bytes it needs, so that a picture cut shorter than
// the loader's 12 bytes still counts as one.
bool carriesPictureSignature(const std::uint8_t* b, std::size_t count) {
    if (count >= kGifSignatureBytes && isGifSignature(b)) return true;
    if (isPic(b, count) || isBsave(b, count) || isPcx(b, count)) return true;
    return detectForeign(b, count) != ForeignFormat::None;
}

}  // namespace flipr::model

#include "model/signatures.h"

#include <algorithm>

namespace flipr::model {

PictureFormat detectFormat(const std::uint8_t* b, std::size_t count) {
    if (count < kGifSignatureBytes) return PictureFormat::TooShort;
    if (isGifSignature(b)) return PictureFormat::Gif;
    if (count < kSignatureBytes) return PictureFormat::TooShort;
    // The magic word 0x1234 and a packed-variant marker where a clip has none.
    if ((b[0] | b[1] << 8) == kPicMagic && b[11] == kPicPackedMark) return PictureFormat::Pic;
    // A screen dump loaded at a whole segment, offset 0.
    if (isBsaveMark(b[0]) && b[1] == 0 && b[3] == 0 && b[4] == 0) return PictureFormat::Bsave;
    // Manufacturer byte, version, run-length encoding and a bit depth.
    if (b[0] == kPcxManufacturer && b[1] <= 16 && b[2] == kPcxEncodingRle && b[3] >= 1 && b[3] <= 8)
        return PictureFormat::Pcx;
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

bool carriesPictureSignature(const std::uint8_t* first, std::size_t count) {
    const PictureFormat format = detectFormat(first, count);
    if (format != PictureFormat::Clip && format != PictureFormat::TooShort) return true;
    return detectForeign(first, count) != ForeignFormat::None;
}

}  // namespace flipr::model

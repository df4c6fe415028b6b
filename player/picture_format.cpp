#include "player/picture_format.h"

namespace flipr::player {

PictureFormat detectFormat(const std::uint8_t* b, std::size_t count) {
    if (count < 3) return PictureFormat::TooShort;
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return PictureFormat::Gif;
    if (count < 12) return PictureFormat::TooShort;
    if (b[0] == 0x34 && b[1] == 0x12 && b[11] == 0xFF) return PictureFormat::Pic;
    if ((b[0] == 0xFD || b[0] == 0xFE) && b[1] == 0 && b[3] == 0 && b[4] == 0) return PictureFormat::Bsave;
    if (b[0] == 0x0A && b[1] <= 16 && b[2] == 1 && b[3] >= 1 && b[3] <= 8) return PictureFormat::Pcx;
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

}  // namespace flipr::player

#include "player/picture_format.h"

#include <algorithm>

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

namespace flipr::player {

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

unsigned gifImageCount(const std::uint8_t* b, std::size_t count) {
    // Header and logical screen descriptor, then the global table if flagged.
    if (count < 13 || b[0] != 'G' || b[1] != 'I' || b[2] != 'F') return 0;
    std::size_t at = 13;
    if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
    // A sub-block chain: length bytes and their data up to a zero length.
    auto skipBlocks = [&](std::size_t& p) {
        while (p < count) {
            const std::size_t length = b[p++];
            if (length == 0) return true;
            p += length;
        }
        return false;
    };
    unsigned images = 0;
    while (at < count) {
        const std::uint8_t introducer = b[at++];
        if (introducer == 0x3B) break;
        if (introducer == 0x21) {
            if (++at > count || !skipBlocks(at)) break;
        } else if (introducer == 0x2C) {
            if (at + 9 > count) break;
            const std::uint8_t flags = b[at + 8];
            at += 9;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            if (++at > count || !skipBlocks(at)) break;  // the LZW minimum code size, then the data
            ++images;
        } else {
            break;
        }
    }
    return images;
}

std::string foreignPictureNote(const std::string& name, ForeignFormat format) {
    const std::string kind = foreignName(format);
    return name + " is a " + kind + " picture: flipr does not read " + kind + "; `xav prepare` turns it into GIF";
}

std::string animatedGifNote(const std::string& name, unsigned images) {
    return name + " holds " + std::to_string(images) + " images; flipr reads only the first: `xav prepare " + name +
           " -o f%03d.gif` gives one picture each";
}

std::string colourTableNote(std::size_t differing, std::size_t total) {
    return std::to_string(differing) + " of " + std::to_string(total) +
           " pictures have another colour table than the first: flipr compares colour numbers only, so they play "
           "with the first picture's colours \xE2\x80\x94 `xav prepare` gives them one table";
}

}  // namespace flipr::player

#include "player/picture_format.h"

namespace flipr::player {

unsigned gifImageCount(const std::uint8_t* b, std::size_t count) {
    // Header and logical screen descriptor, then the global table if flagged.
    if (count < 13 || detectFormat(b, count) != PictureFormat::Gif) return 0;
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

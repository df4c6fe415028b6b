/*
 * Turns a picture into a PicFile and a PicFile into bytes. picPlain fills in the geometry and
 * planes; picPacked starts from that and replaces the planes with blocks from packBlock, which
 * rawBlock frames. picBytes writes the fields as they stand without comparing them, so a test may
 * change any of them in between.
 */
#include "tests/support/pic_writer.h"

#include <algorithm>
#include <stdexcept>

namespace flipr::test {
namespace {

void putWord(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t planeInfoOf(const RawPicture& picture) {
    // Four planes of 1 bit give 0x31.
    return static_cast<std::uint8_t>(((picture.planes - 1) << 4) | (picture.bitsPerPixel & 0x0F));
}

}  // namespace

Bytes picBytes(const PicFile& file) {
    Bytes out;
    putWord(out, file.magic);
    putWord(out, file.width);
    putWord(out, file.height);
    // The cast keeps the two's complement bits, so -1 is written FF FF.
    putWord(out, static_cast<std::uint16_t>(file.x));
    putWord(out, static_cast<std::uint16_t>(file.y));
    out.push_back(file.planeInfo);
    out.push_back(file.marker);
    out.push_back(file.modeLetter);
    putWord(out, file.extraType);
    putWord(out, static_cast<unsigned>(file.extra.size()));
    out.insert(out.end(), file.extra.begin(), file.extra.end());
    // A given blockCount wins even when it disagrees with the blocks; plain data otherwise gets 0.
    putWord(out, file.blockCount.value_or(static_cast<std::uint16_t>(file.blocks.size())));
    if (file.blocks.empty()) {
        out.insert(out.end(), file.plain.begin(), file.plain.end());
    } else {
        for (const Bytes& block : file.blocks) out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

PicFile picPlain(const RawPicture& picture) {
    PicFile file;
    file.width = picture.width;
    file.height = picture.height;
    file.x = picture.x;
    file.y = picture.y;
    file.planeInfo = planeInfoOf(picture);
    file.plain = picture.data;
    return file;
}

PicFile picPacked(const RawPicture& picture, std::size_t blockOutput, std::uint8_t marker) {
    PicFile file = picPlain(picture);
    file.plain.clear();
    const std::size_t plane = picture.planeBytes();
    for (std::size_t start = 0; start < picture.data.size(); start += plane) {
        // Restarts for each plane, so a plane of 8000 bytes gives blocks of 4096 and 3904.
        // blockOutput must not be 0, or the loop would not advance, and the data must hold whole
        // planes, since n is measured against the plane. The marker goes into the blocks only;
        // file.marker keeps its default.
        for (std::size_t at = 0; at < plane; at += blockOutput) {
            const std::size_t n = std::min(blockOutput, plane - at);
            file.blocks.push_back(packBlock(picture.data.data() + start + at, n, marker));
        }
    }
    return file;
}

Bytes packBlock(const std::uint8_t* data, std::size_t size, std::uint8_t marker) {
    if (size > 0xFFFF) throw std::invalid_argument("a block unpacks to at most 65,535 bytes");
    Bytes items;
    for (std::size_t at = 0; at < size;) {
        std::size_t run = 1;
        while (at + run < size && data[at + run] == data[at] && run < 0xFFFF) ++run;
        // A run item takes at least three bytes, so shorter runs gain nothing. The marker itself
        // must be escaped even when alone: with marker A5, a single A5 becomes A5 01 A5.
        if (run >= 4 || data[at] == marker) {
            items.push_back(marker);
            if (run <= 255) {
                items.push_back(static_cast<std::uint8_t>(run));
            } else {
                // A count of 0 cannot be a real run, so it announces a 16-bit count: 300 is
                // written 00 2C 01.
                items.push_back(0);
                putWord(items, static_cast<unsigned>(run));
            }
            items.push_back(data[at]);
        } else {
            items.insert(items.end(), data + at, data + at + run);
        }
        at += run;
    }
    return rawBlock(static_cast<std::uint16_t>(size), marker, items);
}

Bytes rawBlock(std::uint16_t declared, std::uint8_t marker, const Bytes& items) {
    // The length includes its own five leading bytes, so three item bytes give 8. The declared
    // size is not checked against the items.
    if (items.size() + 5 > 0xFFFF) throw std::invalid_argument("block longer than 65,535 bytes");
    Bytes out;
    putWord(out, static_cast<unsigned>(items.size() + 5));
    putWord(out, declared);
    out.push_back(marker);
    out.insert(out.end(), items.begin(), items.end());
    return out;
}

}  // namespace flipr::test

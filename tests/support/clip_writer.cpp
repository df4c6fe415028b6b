#include "tests/support/clip_writer.h"

namespace flipr::test {
namespace {
void putWord(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
}  // namespace

RawPicture rawPicture(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, std::uint8_t planes,
                      std::uint8_t fill) {
    RawPicture p;
    p.width = width;
    p.height = height;
    p.bitsPerPixel = bitsPerPixel;
    p.planes = planes;
    p.data.assign(p.planeBytes() * planes, fill);
    return p;
}

std::vector<std::uint8_t> clipFile(const RawPicture& p) {
    std::vector<std::uint8_t> out;
    putWord(out, static_cast<unsigned>(11 + p.data.size()));
    putWord(out, p.width);
    putWord(out, p.height);
    putWord(out, static_cast<std::uint16_t>(p.x));
    putWord(out, static_cast<std::uint16_t>(p.y));
    out.push_back(static_cast<std::uint8_t>(((p.planes - 1) << 4) | p.bitsPerPixel));
    out.insert(out.end(), p.data.begin(), p.data.end());
    return out;
}

void putRun(std::vector<std::uint8_t>& items, std::uint8_t marker, std::uint16_t count, std::uint8_t value,
            bool longForm) {
    items.push_back(marker);
    if (longForm || count == 0 || count > 255) {
        items.push_back(0);
        putWord(items, count);
    } else {
        items.push_back(static_cast<std::uint8_t>(count));
    }
    items.push_back(value);
}

std::vector<std::uint8_t> packItems(const std::vector<std::uint8_t>& bytes, std::uint8_t marker) {
    std::vector<std::uint8_t> items;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t end = i + 1;
        while (end < bytes.size() && bytes[end] == bytes[i] && end - i < 0xFFFF) ++end;
        const std::size_t length = end - i;
        if (length >= 4 || bytes[i] == marker) {
            putRun(items, marker, static_cast<std::uint16_t>(length), bytes[i]);
        } else {
            items.insert(items.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
        }
        i = end;
    }
    return items;
}

std::vector<std::uint8_t> packedClipFile(const RawPicture& p, std::uint8_t marker,
                                         const std::vector<std::uint8_t>& items) {
    std::vector<std::uint8_t> out;
    putWord(out, static_cast<unsigned>(12 + 1 + items.size()));
    putWord(out, p.width);
    putWord(out, p.height);
    putWord(out, static_cast<std::uint16_t>(p.x));
    putWord(out, static_cast<std::uint16_t>(p.y));
    out.push_back(0xFF);
    out.push_back(static_cast<std::uint8_t>(((p.planes - 1) << 4) | p.bitsPerPixel));
    out.push_back(marker);
    out.insert(out.end(), items.begin(), items.end());
    return out;
}

std::vector<std::uint8_t> packedClipFile(const RawPicture& picture, std::uint8_t marker) {
    return packedClipFile(picture, marker, packItems(picture.data, marker));
}

}  // namespace flipr::test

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

}  // namespace flipr::test

#include "tests/support/bsave_writer.h"

#include <cstring>
#include <stdexcept>

namespace flipr::test {
namespace {

void putWord(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes header(std::uint8_t first, std::uint16_t segment, std::uint16_t length) {
    Bytes out{first};
    putWord(out, segment);
    putWord(out, 0);
    putWord(out, length);
    return out;
}

}  // namespace

Bytes screenImage(const RawPicture& picture, unsigned banks, std::size_t imageBytes, std::uint8_t fill) {
    Bytes image(imageBytes, fill);
    const std::size_t lineBytes = picture.rowBytes();
    for (std::size_t line = 0; line < picture.height; ++line) {
        const std::size_t at = (line % banks) * 8192 + (line / banks) * lineBytes;
        if (at + lineBytes > imageBytes) throw std::invalid_argument("screen line outside the image");
        const std::size_t row = picture.height - 1 - line;
        std::memcpy(image.data() + at, picture.data.data() + row * lineBytes, lineBytes);
    }
    return image;
}

Bytes bsavePlain(const Bytes& image, std::uint8_t first, std::uint16_t segment) {
    if (image.size() > 0xFFFF) throw std::invalid_argument("image longer than 65,535 bytes");
    Bytes out = header(first, segment, static_cast<std::uint16_t>(image.size()));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes bsavePacked(std::uint16_t bufferBytes, const std::vector<Bytes>& blocks, std::optional<std::uint16_t> count,
                  std::uint8_t first) {
    Bytes out = header(first, 0xB800, 0);
    putWord(out, bufferBytes);
    putWord(out, count.value_or(static_cast<std::uint16_t>(blocks.size())));
    for (const Bytes& block : blocks) out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes bsaveSingleBlock(const Bytes& block, std::uint8_t first) {
    Bytes out = header(first, 0xB800, 0);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

}  // namespace flipr::test

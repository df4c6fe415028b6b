#include "tests/support/xav_reader.h"

namespace flipr::test {
namespace {

std::uint32_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return get16(b, at) | (get16(b, at + 2) << 16);
}

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool parseXav(const std::vector<std::uint8_t>& file, XavFile& xav, std::string* error) {
    xav = XavFile{};
    if (file.size() < 4) return fail(error, "shorter than the header");
    xav.frameCount = static_cast<std::uint16_t>(get16(file, 0));
    xav.bitsPerPixel = file[2];
    xav.lastPlane = file[3];
    xav.dataStart = 4 + 16 * std::size_t{xav.frameCount};
    if (file.size() < xav.dataStart) return fail(error, "shorter than the directory");

    std::size_t expectedPos = 0;
    for (std::uint16_t k = 0; k < xav.frameCount; ++k) {
        const std::size_t at = 4 + 16 * std::size_t{k};
        XavFrame f;
        f.filePos = get32(file, at);
        f.length = get32(file, at + 4);
        f.width = static_cast<std::uint16_t>(get16(file, at + 8));
        f.height = static_cast<std::uint16_t>(get16(file, at + 10));
        f.left = static_cast<std::uint16_t>(get16(file, at + 12));
        f.top = static_cast<std::uint16_t>(get16(file, at + 14));
        if (k == 0) {
            if (xav.dataStart + f.filePos > file.size()) return fail(error, "frame 0 starts beyond the file");
            xav.leadingBytes.assign(file.begin() + static_cast<std::ptrdiff_t>(xav.dataStart),
                                    file.begin() + static_cast<std::ptrdiff_t>(xav.dataStart + f.filePos));
            expectedPos = f.filePos;
        }
        if (f.filePos != expectedPos) return fail(error, "frame " + std::to_string(k) + " is not back to back");
        const std::size_t start = xav.dataStart + f.filePos;
        if (start + f.length > file.size()) return fail(error, "frame " + std::to_string(k) + " ends beyond the file");
        f.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                       file.begin() + static_cast<std::ptrdiff_t>(start + f.length));
        expectedPos = std::size_t{f.filePos} + f.length;
        xav.frames.push_back(std::move(f));
    }
    if (xav.frameCount == 0) {
        xav.leadingBytes.assign(file.begin() + static_cast<std::ptrdiff_t>(xav.dataStart), file.end());
        return true;
    }
    if (xav.dataStart + expectedPos != file.size()) return fail(error, "bytes follow the last frame");
    return true;
}

bool applyFrame(const XavFile& xav, const XavFrame& frame, RawPicture& picture, bool xorFrame,
                std::size_t* consumed, std::string* error) {
    if (consumed) *consumed = 0;
    if (frame.width == 0) {
        if (frame.height != 0 || frame.left != 0 || frame.top != 0) return fail(error, "empty rectangle not all zero");
        return true;
    }
    const unsigned bpp = xav.bitsPerPixel;
    const std::size_t rowBytes = picture.rowBytes();
    const std::size_t rectBytes = (std::size_t{frame.width} * bpp + 7) / 8;
    const std::size_t leftBytes = (std::size_t{frame.left} * bpp + 7) / 8;
    if (leftBytes + rectBytes > rowBytes || std::size_t{frame.top} + frame.height > picture.height ||
        std::size_t{xav.lastPlane} + 1 > picture.planes)
        return fail(error, "rectangle outside the picture");

    const std::vector<std::uint8_t>& codes = frame.bytes;
    std::size_t in = 0;
    auto need = [&](std::size_t n) { return in + n <= codes.size(); };
    for (unsigned plane = 0; plane <= xav.lastPlane; ++plane) {
        for (std::size_t i = 0; i < frame.height; ++i) {
            std::uint8_t* row = &picture.at(static_cast<int>(plane), static_cast<int>(frame.top + i),
                                            static_cast<int>(leftBytes));
            std::size_t x = 0;
            while (x < rectBytes) {
                if (!need(1)) return fail(error, "codes end inside a row");
                const std::uint8_t code = codes[in++];
                std::size_t count = code & (code & 0x80 ? 0x7F : 0x3F);
                if (count == 0) {
                    if (!need(2)) return fail(error, "16-bit count beyond the frame");
                    count = codes[in] | (codes[in + 1] << 8);
                    in += 2;
                    if (count == 0) return fail(error, "code with a count of 0");
                }
                if (x + count > rectBytes) return fail(error, "code runs past the end of a row");
                if ((code & 0xC0) == 0x00) {
                    // skip: the bytes stay
                } else if ((code & 0xC0) == 0x40) {
                    if (!need(1)) return fail(error, "repeat value beyond the frame");
                    const std::uint8_t v = codes[in++];
                    for (std::size_t j = 0; j < count; ++j) row[x + j] = xorFrame ? row[x + j] ^ v : v;
                } else {
                    if (!need(count)) return fail(error, "literal beyond the frame");
                    for (std::size_t j = 0; j < count; ++j)
                        row[x + j] = xorFrame ? row[x + j] ^ codes[in + j] : codes[in + j];
                    in += count;
                }
                x += count;
            }
        }
    }
    if (consumed) *consumed = in;
    return true;
}

}  // namespace flipr::test

/*
 * Builds PCX files in memory from a RawPicture. pcxFileFor runs the whole path: it derives a
 * header, lays the planes out as scan lines, run-length encodes them and has pcxBytes join the
 * pieces. The finished header supplies the line length for both padding and encoding, so the two
 * agree. The steps can also be called one by one, which lets a test pair a header with data that
 * does not fit it.
 */
#include "tests/support/pcx_writer.h"

#include <algorithm>

namespace flipr::test {
namespace {
// Low byte first, and bits above the sixteenth are dropped: 0x1234 becomes 34 12.
void putWord(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
}  // namespace

Bytes pcxHeaderBytes(const PcxHeader& h) {
    Bytes out;
    out.push_back(h.manufacturer);
    out.push_back(h.version);
    out.push_back(h.encoding);
    out.push_back(h.bitsPerPixel);
    putWord(out, h.xmin);
    putWord(out, h.ymin);
    putWord(out, h.xmax);
    putWord(out, h.ymax);
    putWord(out, 72);
    putWord(out, 72);
    out.insert(out.end(), h.colours.begin(), h.colours.end());
    out.push_back(0);
    out.push_back(h.planes);
    putWord(out, h.bytesPerLine);
    // The fields above fill 68 bytes; the remaining 60 are zero.
    out.resize(128, 0);
    return out;
}

PcxHeader pcxHeaderFor(const RawPicture& picture, std::uint16_t bytesPerLine) {
    PcxHeader h;
    h.bitsPerPixel = picture.bitsPerPixel;
    // The maxima are inclusive and the minima stay 0, so a width of 320 gives xmax 319.
    h.xmax = static_cast<std::uint16_t>(picture.width - 1);
    h.ymax = static_cast<std::uint16_t>(picture.height - 1);
    h.planes = picture.planes;
    h.bytesPerLine = bytesPerLine != 0 ? bytesPerLine : picture.rowBytes();
    return h;
}

Bytes pcxScanLines(const RawPicture& picture, std::uint16_t bytesPerLine, std::uint8_t pad) {
    Bytes out;
    const std::size_t rowBytes = picture.rowBytes();
    for (int line = 0; line < picture.height; ++line) {
        const int row = picture.height - 1 - line;
        for (int p = 0; p < picture.planes; ++p) {
            const auto* start = picture.data.data() + p * picture.planeBytes() + std::size_t(row) * rowBytes;
            // A bytesPerLine shorter than the row cuts the row off; a longer one is filled by the
            // loop below. A row of 80 with bytesPerLine 82 gets two pad bytes.
            out.insert(out.end(), start, start + std::min<std::size_t>(rowBytes, bytesPerLine));
            for (std::size_t i = rowBytes; i < bytesPerLine; ++i) out.push_back(pad);
        }
    }
    return out;
}

Bytes pcxEncode(const Bytes& decoded, std::uint16_t lineLength) {
    Bytes out;
    std::size_t i = 0;
    while (i < decoded.size()) {
        std::size_t limit = decoded.size();
        // End of the line that holds i: for i = 170 and lineLength 160 it is 320.
        if (lineLength != 0) limit = std::min(limit, (i / lineLength + 1) * lineLength);
        std::size_t n = 1;
        while (n < 63 && i + n < limit && decoded[i + n] == decoded[i]) ++n;
        // A byte with both top bits set would read as a count, so a lone C5 is written C1 C5,
        // while five zeros become C5 00.
        if (n > 1 || (decoded[i] & 0xC0) == 0xC0) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | n));
            out.push_back(decoded[i]);
        } else {
            out.push_back(decoded[i]);
        }
        i += n;
    }
    return out;
}

Bytes pcxBytes(const PcxHeader& header, const Bytes& data,
               const std::optional<std::array<std::uint8_t, 768>>& trailer) {
    Bytes out = pcxHeaderBytes(header);
    out.insert(out.end(), data.begin(), data.end());
    if (trailer) {
        out.push_back(0x0C);
        out.insert(out.end(), trailer->begin(), trailer->end());
    }
    return out;
}

Bytes pcxFileFor(const RawPicture& picture, std::uint16_t bytesPerLine,
                 const std::optional<std::array<std::uint8_t, 768>>& trailer) {
    const PcxHeader header = pcxHeaderFor(picture, bytesPerLine);
    const auto lineLength = static_cast<std::uint16_t>(header.planes * header.bytesPerLine);
    return pcxBytes(header, pcxEncode(pcxScanLines(picture, header.bytesPerLine), lineLength), trailer);
}

}  // namespace flipr::test

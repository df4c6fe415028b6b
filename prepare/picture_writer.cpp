// GIF and PCX pictures in memory.
//
// GIF, as written here (little-endian words):
//   "GIF89a", width, height, 0xF7 (a global table of 256 entries, 8-bit
//   colour resolution), background 0, aspect 0
//   768 bytes: the palette, then black up to 256 entries
//   0x21 0xFE, one sub-block holding the mark, 0x00      (comment extension)
//   0x2C, left 0, top 0, width, height, 0x00             (image descriptor)
//   LZW data with minimum code size 8, in sub-blocks
//   0x3B                                                 (trailer)
//
// PCX, as written here: a 128-byte header (0x0A, version 5, encoding 1,
// bits per pixel, window 0,0 to width-1,height-1, 72 dpi, 16 header colours,
// 0, planes, bytes per line (even), palette info 1, the mark at 74, zeros),
// then every scan line top first, each plane's part run-length encoded on
// its own: a byte below 0xC0 stands for itself; 0xC0 | n, v is n (1-63)
// copies of v. 8-bit pictures end with 0x0C and 768 bytes of palette.
#include <algorithm>
#include <cstring>
#include <string>

#include "prepare/lzw_encoder.h"
#include "prepare/output_mark.h"
#include "prepare/prepare.h"

namespace flipr::prepare {
namespace {

constexpr std::uint32_t kLargestSide = 0xFFFF;

void putWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// The palette's entries, then black, to `entries` colours.
void putTable(std::vector<std::uint8_t>& out, const Palette& palette, std::size_t entries) {
    const std::size_t held = std::min(palette.rgb.size(), 3 * entries);
    out.insert(out.end(), palette.rgb.begin(), palette.rgb.begin() + static_cast<std::ptrdiff_t>(held));
    out.insert(out.end(), 3 * entries - held, 0);
}

void writeGif(const std::uint8_t* indices, std::uint32_t width, std::uint32_t height, const Palette& palette,
              std::vector<std::uint8_t>& out) {
    static constexpr std::uint8_t kSignature[] = {'G', 'I', 'F', '8', '9', 'a'};
    out.insert(out.end(), kSignature, kSignature + 6);
    putWord(out, width);
    putWord(out, height);
    out.push_back(0xF7);
    out.push_back(0);
    out.push_back(0);
    putTable(out, palette, 256);
    out.push_back(0x21);
    out.push_back(0xFE);
    out.push_back(static_cast<std::uint8_t>(kOutputMarkLength));
    out.insert(out.end(), kOutputMark, kOutputMark + kOutputMarkLength);
    out.push_back(0);
    out.push_back(0x2C);
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, width);
    putWord(out, height);
    out.push_back(0);
    LzwEncoder encoder;
    encodeLzw(encoder, indices, std::size_t{width} * height, 8, out);
    out.push_back(0x3B);
}

void encodeRun(std::vector<std::uint8_t>& out, const std::uint8_t* line, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t v = line[i];
        std::size_t run = 1;
        while (i + run < length && run < 63 && line[i + run] == v) ++run;
        if (run > 1 || v >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
        out.push_back(v);
        i += run;
    }
}

void writePcx(PictureKind kind, const std::uint8_t* indices, std::uint32_t width, std::uint32_t height,
              const Palette& palette, std::vector<std::uint8_t>& out) {
    const unsigned bits = kind == PictureKind::Pcx8 ? 8 : kind == PictureKind::Pcx2 ? 2 : 1;
    const unsigned planes = kind == PictureKind::Pcx4 ? 4 : 1;
    const std::size_t rowBytes = (std::size_t{width} * bits + 7) / 8;
    const std::size_t lineBytes = rowBytes + (rowBytes & 1);

    std::uint8_t header[128] = {};
    header[0] = 0x0A;
    header[1] = 5;
    header[2] = 1;
    header[3] = static_cast<std::uint8_t>(bits);
    header[8] = static_cast<std::uint8_t>((width - 1) & 0xFF);
    header[9] = static_cast<std::uint8_t>((width - 1) >> 8);
    header[10] = static_cast<std::uint8_t>((height - 1) & 0xFF);
    header[11] = static_cast<std::uint8_t>((height - 1) >> 8);
    header[12] = 72;
    header[14] = 72;
    const std::size_t headerColours = std::min<std::size_t>(palette.rgb.size(), 48);
    std::memcpy(header + 16, palette.rgb.data(), headerColours);
    header[65] = static_cast<std::uint8_t>(planes);
    header[66] = static_cast<std::uint8_t>(lineBytes & 0xFF);
    header[67] = static_cast<std::uint8_t>(lineBytes >> 8);
    header[68] = 1;
    std::memcpy(header + 74, kOutputMark, kOutputMarkLength);
    out.insert(out.end(), header, header + 128);

    std::vector<std::uint8_t> line(lineBytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = indices + std::size_t{y} * width;
        for (unsigned p = 0; p < planes; ++p) {
            std::fill(line.begin(), line.end(), 0);
            if (bits == 8) {
                std::copy(row, row + width, line.begin());
            } else if (bits == 2) {
                for (std::uint32_t x = 0; x < width; ++x)
                    line[x / 4] |= static_cast<std::uint8_t>((row[x] & 3) << (6 - 2 * (x % 4)));
            } else {
                for (std::uint32_t x = 0; x < width; ++x)
                    line[x / 8] |= static_cast<std::uint8_t>(((row[x] >> p) & 1) << (7 - x % 8));
            }
            encodeRun(out, line.data(), lineBytes);
        }
    }
    if (bits == 8) {
        out.push_back(0x0C);
        putTable(out, palette, 256);
    }
}

}  // namespace

std::size_t pictureColours(PictureKind kind) {
    switch (kind) {
        case PictureKind::Gif:
        case PictureKind::Pcx8: return 256;
        case PictureKind::Pcx4: return 16;
        case PictureKind::Pcx2: return 4;
    }
    return 256;
}

bool writePicture(PictureKind kind, const std::uint8_t* indices, std::uint32_t width, std::uint32_t height,
                  const Palette& palette, std::vector<std::uint8_t>& out, std::string& error) {
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) {
        error = "a picture is 1 to 65,535 pixels a side, not " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    if (kind == PictureKind::Pcx8 && width == kLargestSide) {
        // Its lines would need 65,536 bytes to be even, more than the header
        // can say.
        error = "an 8-bit PCX picture is at most 65,534 pixels wide";
        return false;
    }
    const std::size_t entries = palette.entries();
    const std::size_t holds = pictureColours(kind);
    if (entries == 0 || entries > holds || palette.rgb.size() != 3 * entries) {
        error = "this kind of picture holds 1 to " + std::to_string(holds) + " colours, the table has " +
                std::to_string(entries);
        return false;
    }
    const std::size_t pixels = std::size_t{width} * height;
    const std::uint8_t* beyond =
        std::find_if(indices, indices + pixels, [entries](std::uint8_t v) { return v >= entries; });
    if (beyond != indices + pixels) {
        const std::size_t at = static_cast<std::size_t>(beyond - indices);
        error = "colour number " + std::to_string(*beyond) + " at " + std::to_string(at % width) + "," +
                std::to_string(at / width) + " is beyond the table's " + std::to_string(entries) + " colours";
        return false;
    }
    out.clear();
    if (kind == PictureKind::Gif) {
        writeGif(indices, width, height, palette, out);
    } else {
        writePcx(kind, indices, width, height, palette, out);
    }
    return true;
}

}  // namespace flipr::prepare

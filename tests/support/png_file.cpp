#include "tests/support/png_file.h"

#include <zlib.h>

#include <string>

namespace flipr::test {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace

unsigned pngChannels(std::uint8_t colourType) {
    switch (colourType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

std::vector<std::uint8_t> pngFile(const PngPicture& p) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    put32(header, p.width);
    put32(header, p.height);
    header.insert(header.end(), {p.bitDepth, p.colourType, 0, 0, 0});
    chunk(out, "IHDR", header);
    if (!p.palette.empty()) chunk(out, "PLTE", p.palette);
    if (!p.trns.empty()) chunk(out, "tRNS", p.trns);

    // Rows of filter type 0, samples packed from the high bits.
    const unsigned channels = pngChannels(p.colourType);
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        raw.push_back(0);
        unsigned bits = 0, held = 0;
        for (std::uint32_t i = 0; i < p.width * channels; ++i) {
            const std::uint16_t v = p.samples[std::size_t{y} * p.width * channels + i];
            if (p.bitDepth == 16) {
                raw.push_back(static_cast<std::uint8_t>(v >> 8));
                raw.push_back(static_cast<std::uint8_t>(v));
                continue;
            }
            held = (held << p.bitDepth) | v;
            bits += p.bitDepth;
            if (bits == 8) {
                raw.push_back(static_cast<std::uint8_t>(held));
                bits = held = 0;
            }
        }
        if (bits != 0) raw.push_back(static_cast<std::uint8_t>(held << (8 - bits)));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace flipr::test

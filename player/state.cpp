#include "player/state.h"

#include <cstring>

namespace flipr::player {
namespace {

// bpp bits starting at bit x*bpp of a row, the row's first bit being the
// high bit of its first byte.
std::uint32_t bitsAt(const std::uint8_t* row, unsigned x, unsigned bpp) {
    const std::size_t first = std::size_t{x} * bpp;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bpp; ++i) {
        const std::size_t bit = first + i;
        value = (value << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return value;
}

// The low 8 bits of the colour numbers of pixels x0 ... x0 + w - 1 of one
// stored row, into `out`. Planes beyond bit 8 cannot reach the low byte.
void indexRow(const State& state, std::size_t storedRow, unsigned x0, unsigned w, std::uint8_t* out) {
    const unsigned bpp = state.bitsPerPixel;
    if (bpp == 8 && state.planes == 1) {
        std::memcpy(out, state.row(0, storedRow) + x0, w);
        return;
    }
    std::memset(out, 0, w);
    for (unsigned p = 0; p < state.planes && p * bpp < 8; ++p) {
        const std::uint8_t* row = state.row(p, storedRow);
        const unsigned shift = p * bpp;
        if (bpp == 8) {
            for (unsigned x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>(out[x] | row[x0 + x]);
        } else if (bpp == 1 || bpp == 2 || bpp == 4) {
            const unsigned perByte = 8 / bpp;
            const unsigned mask = (1u << bpp) - 1;
            for (unsigned x = 0; x < w; ++x) {
                const unsigned at = x0 + x;
                const unsigned v = (row[at / perByte] >> (8 - bpp * (at % perByte + 1))) & mask;
                out[x] = static_cast<std::uint8_t>(out[x] | (v << shift));
            }
        } else {
            for (unsigned x = 0; x < w; ++x)
                out[x] = static_cast<std::uint8_t>(out[x] | (bitsAt(row, x0 + x, bpp) << shift));
        }
    }
}

}  // namespace

std::uint32_t colourAt(const State& state, unsigned x, unsigned y) {
    const std::size_t storedRow = state.height - 1u - y;
    std::uint32_t value = 0;
    for (unsigned p = 0; p < state.planes && p * state.bitsPerPixel < 32; ++p)
        value |= bitsAt(state.row(p, storedRow), x, state.bitsPerPixel) << (p * state.bitsPerPixel);
    return value;
}

std::vector<std::uint8_t> indexImage(const State& state) {
    std::vector<std::uint8_t> image(std::size_t{state.width} * state.height);
    indexRect(state, 0, 0, state.width, state.height, image.data(), state.width);
    return image;
}

void indexRect(const State& state, unsigned x, unsigned y, unsigned w, unsigned h, std::uint8_t* out,
               std::size_t stride) {
    for (unsigned i = 0; i < h; ++i) indexRow(state, state.height - 1u - (y + i), x, w, out + i * stride);
}

std::uint32_t fnv1a(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t hash = 0x811c9dc5u;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x01000193u;
    }
    return hash;
}

bool firstDifference(const State& a, const State& b, PixelDifference& difference) {
    if (a.bytes == b.bytes) return false;
    for (unsigned y = 0; y < a.height; ++y) {
        const std::size_t storedRow = a.height - 1u - y;
        bool rowDiffers = false;
        for (unsigned p = 0; p < a.planes && !rowDiffers; ++p)
            rowDiffers = std::memcmp(a.row(p, storedRow), b.row(p, storedRow), a.rowBytes()) != 0;
        if (!rowDiffers) continue;
        for (unsigned x = 0; x < a.width; ++x) {
            const std::uint32_t ca = colourAt(a, x, y);
            const std::uint32_t cb = colourAt(b, x, y);
            if (ca != cb) {
                difference = PixelDifference{x, y, ca, cb};
                return true;
            }
        }
    }
    return false;
}

}  // namespace flipr::player

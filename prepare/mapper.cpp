// Pass 2: frames to colour numbers, with the time mask and the dithering.
#include <algorithm>
#include <string>

#include "prepare/nearest.h"
#include "prepare/prepare.h"

namespace flipr::prepare {
namespace {

constexpr std::uint16_t kUnknown = 0xFFFF;
constexpr std::size_t kLosslessSlots = 1024;

// The 8x8 Bayer matrix: thresholds 0-63 spread so that every 2x2, 4x4 and
// 8x8 block covers the range evenly.
constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

std::size_t losslessSlot(std::uint32_t colour) {
    return static_cast<std::size_t>((colour * 2654435761u) >> 8) & (kLosslessSlots - 1);
}

std::uint32_t isqrt(std::uint64_t v) {
    std::uint64_t r = 0;
    for (std::uint64_t bit = std::uint64_t{1} << 32; bit != 0; bit >>= 2) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return static_cast<std::uint32_t>(r);
}

// How far the ordered thresholds reach: the table's typical gap, the mean
// distance from each entry to its nearest other entry (display levels).
int orderedSpreadOf(const std::vector<std::uint8_t>& rgb) {
    const std::size_t entries = rgb.size() / 3;
    if (entries < 2) return 0;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        std::uint32_t nearest = UINT32_MAX;
        for (std::size_t j = 0; j < entries; ++j) {
            if (j == i) continue;
            const std::uint32_t d =
                colourDistance(Metric::Squared, displayLevel(rgb[3 * i]), displayLevel(rgb[3 * i + 1]),
                               displayLevel(rgb[3 * i + 2]), displayLevel(rgb[3 * j]), displayLevel(rgb[3 * j + 1]),
                               displayLevel(rgb[3 * j + 2]));
            nearest = std::min(nearest, d);
        }
        total += isqrt(nearest);
    }
    return static_cast<int>(std::min<std::uint64_t>(total / entries, 96));
}

struct Lookup {
    FrameMapper& m;
    NearestSearch search;
    std::vector<std::int32_t> shown;  // each entry's display values

    std::uint8_t nearest(int r, int g, int b) {
        r = std::clamp(r, 0, 255);
        g = std::clamp(g, 0, 255);
        b = std::clamp(b, 0, 255);
        const std::size_t key =
            (static_cast<std::size_t>(r >> 2) << 12) | (static_cast<std::size_t>(g >> 2) << 6) | (b >> 2);
        std::uint16_t& cached = m.nearestCache[key];
        if (cached == kUnknown)
            cached = static_cast<std::uint16_t>(findNearest(search, widenLevel(static_cast<std::uint8_t>(r >> 2)),
                                                            widenLevel(static_cast<std::uint8_t>(g >> 2)),
                                                            widenLevel(static_cast<std::uint8_t>(b >> 2))));
        return static_cast<std::uint8_t>(cached);
    }
};

Lookup lookupFor(FrameMapper& m) {
    Lookup lookup{m,
                  makeNearestSearch(m.choice.palette.rgb,
                                    m.choice.tier == Tier::Fixed ? Metric::RedMean : Metric::Squared),
                  {}};
    for (std::uint8_t v : m.choice.palette.rgb) lookup.shown.push_back(displayLevel(v));
    return lookup;
}

bool unchanged(const FrameMapper& m, const std::uint8_t* rgb, std::size_t i) {
    return m.framesMapped > 0 && m.previousRgb[3 * i] == rgb[3 * i] && m.previousRgb[3 * i + 1] == rgb[3 * i + 1] &&
           m.previousRgb[3 * i + 2] == rgb[3 * i + 2];
}

bool mapLossless(FrameMapper& m, const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* out, std::string& error) {
    const std::vector<std::uint8_t>& table = m.choice.palette.rgb;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t colour = packRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        std::size_t s = losslessSlot(colour);
        for (;; s = (s + 1) & (kLosslessSlots - 1)) {
            const std::uint32_t held = m.losslessKeys[s];
            if (held == 0) {
                char text[8];
                static constexpr char kHex[] = "0123456789abcdef";
                for (int d = 0; d < 6; ++d) text[d] = kHex[(colour >> (20 - 4 * d)) & 15];
                text[6] = 0;
                error = "colour #" + std::string(text) + " is not in the table (it was not among the frames collected)";
                return false;
            }
            const std::size_t e = held - 1;
            if (packRgb(table[3 * e], table[3 * e + 1], table[3 * e + 2]) == colour) {
                out[i] = static_cast<std::uint8_t>(e);
                break;
            }
        }
    }
    return true;
}

void mapPlain(FrameMapper& m, const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* out) {
    Lookup lookup = lookupFor(m);
    for (std::size_t i = 0; i < pixels; ++i) {
        if (unchanged(m, rgb, i)) {
            out[i] = m.previousIndices[i];
            continue;
        }
        out[i] = lookup.nearest(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
}

void mapOrdered(FrameMapper& m, const std::uint8_t* rgb, std::uint8_t* out) {
    Lookup lookup = lookupFor(m);
    for (std::uint32_t y = 0; y < m.height; ++y) {
        for (std::uint32_t x = 0; x < m.width; ++x) {
            const std::size_t i = std::size_t{y} * m.width + x;
            if (unchanged(m, rgb, i)) {
                out[i] = m.previousIndices[i];
                continue;
            }
            // Threshold centred on 0, from -spread/2 to +spread/2.
            const int offset = ((2 * kBayer[y & 7][x & 7] + 1 - 64) * m.orderedSpread) / 128;
            out[i] = lookup.nearest(displayLevel(rgb[3 * i]) + offset, displayLevel(rgb[3 * i + 1]) + offset,
                                    displayLevel(rgb[3 * i + 2]) + offset);
        }
    }
}

// Floyd-Steinberg over the changed pixels. Errors are held in sixteenths;
// rows carry one pixel of margin on each side.
void mapDiffused(FrameMapper& m, const std::uint8_t* rgb, std::uint8_t* out) {
    Lookup lookup = lookupFor(m);
    const std::size_t rowLength = 3 * (std::size_t{m.width} + 2);
    m.errorRows.assign(2 * rowLength, 0);
    std::int32_t* current = m.errorRows.data();
    std::int32_t* below = current + rowLength;
    for (std::uint32_t y = 0; y < m.height; ++y) {
        std::fill(below, below + rowLength, 0);
        for (std::uint32_t x = 0; x < m.width; ++x) {
            const std::size_t i = std::size_t{y} * m.width + x;
            if (unchanged(m, rgb, i)) {
                out[i] = m.previousIndices[i];
                continue;
            }
            std::int32_t* e = current + 3 * (x + 1);
            int want[3];
            for (int c = 0; c < 3; ++c) {
                // Rounded to the nearest level, halves away from zero.
                const int carried = e[c] >= 0 ? (e[c] + 8) / 16 : -((-e[c] + 8) / 16);
                want[c] = std::clamp(displayLevel(rgb[3 * i + c]) + carried, 0, 255);
            }
            const std::uint8_t index = lookup.nearest(want[0], want[1], want[2]);
            out[i] = index;
            std::int32_t* right = e + 3;
            std::int32_t* down = below + 3 * (x + 1);
            for (int c = 0; c < 3; ++c) {
                const std::int32_t residual = want[c] - lookup.shown[3 * std::size_t{index} + c];
                right[c] += 7 * residual;
                down[c - 3] += 3 * residual;
                down[c] += 5 * residual;
                down[c + 3] += residual;
            }
        }
        std::swap(current, below);
    }
}

}  // namespace

bool ditherNamed(std::string_view name, Dither& mode) {
    if (name == "none") {
        mode = Dither::None;
    } else if (name == "ordered") {
        mode = Dither::Ordered;
    } else if (name == "diffuse") {
        mode = Dither::Diffuse;
    } else {
        return false;
    }
    return true;
}

FrameMapper startMapping(const PaletteChoice& choice, Dither dither) {
    FrameMapper m;
    m.choice = choice;
    m.dither = choice.tier == Tier::Lossless ? Dither::None : dither;
    m.nearestCache.assign(std::size_t{1} << 18, kUnknown);
    if (choice.tier == Tier::Lossless) {
        m.losslessKeys.assign(kLosslessSlots, 0);
        const std::vector<std::uint8_t>& t = choice.palette.rgb;
        for (std::size_t e = 0; e < choice.palette.entries() && e < kLosslessMost; ++e) {
            const std::uint32_t colour = packRgb(t[3 * e], t[3 * e + 1], t[3 * e + 2]);
            std::size_t s = losslessSlot(colour);
            bool known = false;
            while (m.losslessKeys[s] != 0 && !known) {
                const std::size_t held = m.losslessKeys[s] - 1;
                known = packRgb(t[3 * held], t[3 * held + 1], t[3 * held + 2]) == colour;
                if (!known) s = (s + 1) & (kLosslessSlots - 1);
            }
            if (!known) m.losslessKeys[s] = static_cast<std::uint32_t>(e + 1);
        }
    }
    if (m.dither == Dither::Ordered) m.orderedSpread = orderedSpreadOf(choice.palette.rgb);
    return m;
}

bool mapFrame(FrameMapper& mapper, const RgbFrame& frame, std::vector<std::uint8_t>& indices, std::string& error) {
    if (frame.width == 0 || frame.height == 0) {
        error = "the frame has no pixels";
        return false;
    }
    const std::size_t pixels = std::size_t{frame.width} * frame.height;
    if (frame.rgb.size() != 3 * pixels) {
        error = "the frame holds " + std::to_string(frame.rgb.size()) + " bytes, not " + std::to_string(3 * pixels);
        return false;
    }
    if (mapper.framesMapped > 0 && (frame.width != mapper.width || frame.height != mapper.height)) {
        error = "the frame is " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + ", not " +
                std::to_string(mapper.width) + "x" + std::to_string(mapper.height) + " as the first";
        return false;
    }
    if (mapper.choice.palette.entries() == 0) {
        error = "the colour table is empty";
        return false;
    }
    mapper.width = frame.width;
    mapper.height = frame.height;
    std::vector<std::uint8_t> out(pixels);
    const std::uint8_t* rgb = frame.rgb.data();
    if (mapper.choice.tier == Tier::Lossless) {
        if (!mapLossless(mapper, rgb, pixels, out.data(), error)) return false;
    } else if (mapper.dither == Dither::Ordered) {
        mapOrdered(mapper, rgb, out.data());
    } else if (mapper.dither == Dither::Diffuse) {
        mapDiffused(mapper, rgb, out.data());
    } else {
        mapPlain(mapper, rgb, pixels, out.data());
    }
    mapper.previousRgb = frame.rgb;
    mapper.previousIndices = out;
    ++mapper.framesMapped;
    indices = std::move(out);
    return true;
}

}  // namespace flipr::prepare

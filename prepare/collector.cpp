// Pass 1 and the choice of the table.
#include <algorithm>
#include <string>

#include "prepare/nearest.h"
#include "prepare/prepare.h"
#include "prepare/quantiser.h"

namespace flipr::prepare {
namespace {

std::size_t slotOf(std::uint32_t colour, std::size_t slots) {
    return static_cast<std::size_t>((colour * 2654435761u) >> 8) & (slots - 1);
}

// Adds `colour` to the collector's first-appearance list unless it is there.
void noteSourceColour(ColourCollector& c, std::uint32_t colour) {
    const std::size_t slots = c.seen.size();
    for (std::size_t s = slotOf(colour, slots);; s = (s + 1) & (slots - 1)) {
        const std::uint32_t held = c.seen[s];
        if (held == 0) break;
        if (c.sourceColours[held - 1] == colour) return;
    }
    if (c.sourceColours.size() == kLosslessMost) {
        c.tooManySourceColours = true;
        c.sourceColours.clear();
        c.sourceColours.shrink_to_fit();
        c.seen.clear();
        c.seen.shrink_to_fit();
        return;
    }
    c.sourceColours.push_back(colour);
    std::size_t s = slotOf(colour, slots);
    while (c.seen[s] != 0) s = (s + 1) & (slots - 1);
    c.seen[s] = static_cast<std::uint32_t>(c.sourceColours.size());
}

}  // namespace

void collectFrame(ColourCollector& collector, const RgbFrame& frame) {
    const std::size_t pixels = std::min<std::size_t>(frame.rgb.size() / 3, std::size_t{frame.width} * frame.height);
    const std::uint8_t* p = frame.rgb.data();
    std::uint64_t* counts = collector.displayCounts.data();
    if (collector.seen.size() < 1024 && !collector.tooManySourceColours) collector.seen.assign(1024, 0);
    std::uint32_t last = UINT32_MAX;
    for (std::size_t i = 0; i < pixels; ++i, p += 3) {
        ++counts[(static_cast<std::size_t>(p[0] >> 2) << 12) | (static_cast<std::size_t>(p[1] >> 2) << 6) |
                 (p[2] >> 2)];
        if (collector.tooManySourceColours) continue;
        const std::uint32_t colour = packRgb(p[0], p[1], p[2]);
        if (colour == last) continue;
        last = colour;
        noteSourceColour(collector, colour);
    }
    collector.pixels += pixels;
    ++collector.frames;
}

std::size_t sourceColourCount(const ColourCollector& collector) {
    return collector.tooManySourceColours ? kLosslessMost + 1 : collector.sourceColours.size();
}

const char* tierName(Tier tier) {
    switch (tier) {
        case Tier::Lossless: return "lossless";
        case Tier::Fixed: return "fixed";
        case Tier::Adaptive: return "adaptive";
    }
    return "adaptive";
}

bool choosePalette(const ColourCollector& collector, const PaletteOptions& options, PaletteChoice& choice,
                   std::string& error) {
    if (options.colours < 1 || options.colours > 256) {
        error = "the number of colours must be 1-256, not " + std::to_string(options.colours);
        return false;
    }
    if (options.fixed) {
        const std::size_t entries = options.fixed->entries();
        if (entries < 1 || entries > 256 || options.fixed->rgb.size() != 3 * entries) {
            error = "a colour table holds 1-256 colours, this one " + std::to_string(entries);
            return false;
        }
        choice.tier = Tier::Fixed;
        choice.palette = *options.fixed;
        return true;
    }
    if (collector.frames == 0 || collector.pixels == 0) {
        error = "no pixels to make a colour table from";
        return false;
    }
    if (!collector.tooManySourceColours && collector.sourceColours.size() <= options.colours) {
        choice.tier = Tier::Lossless;
        choice.palette.rgb.clear();
        for (std::uint32_t c : collector.sourceColours) {
            choice.palette.rgb.push_back(static_cast<std::uint8_t>(c >> 16));
            choice.palette.rgb.push_back(static_cast<std::uint8_t>(c >> 8));
            choice.palette.rgb.push_back(static_cast<std::uint8_t>(c));
        }
        return true;
    }
    choice.tier = Tier::Adaptive;
    choice.palette.rgb = quantise(collector.displayCounts, options.colours);
    return true;
}

std::uint8_t nearestEntry(const PaletteChoice& choice, std::uint32_t rgb) {
    const std::vector<std::uint8_t>& table = choice.palette.rgb;
    if (choice.tier == Tier::Lossless) {
        for (std::size_t i = 0; i + 2 < table.size(); i += 3)
            if (packRgb(table[i], table[i + 1], table[i + 2]) == rgb) return static_cast<std::uint8_t>(i / 3);
    }
    const NearestSearch search =
        makeNearestSearch(table, choice.tier == Tier::Fixed ? Metric::RedMean : Metric::Squared);
    const std::uint32_t shown = displayColour(rgb);
    return static_cast<std::uint8_t>(findNearest(search, static_cast<int>(shown >> 16),
                                                 static_cast<int>((shown >> 8) & 0xFF),
                                                 static_cast<int>(shown & 0xFF)));
}

}  // namespace flipr::prepare

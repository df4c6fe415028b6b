#include "prepare/nearest.h"

#include <algorithm>

#include "prepare/prepare.h"

namespace flipr::prepare {
namespace {

std::uint32_t greenWeight(Metric metric) { return metric == Metric::RedMean ? 1024 : 1; }

}  // namespace

std::uint32_t colourDistance(Metric metric, int r1, int g1, int b1, int r2, int g2, int b2) {
    const std::uint32_t dr = static_cast<std::uint32_t>((r1 - r2) * (r1 - r2));
    const std::uint32_t dg = static_cast<std::uint32_t>((g1 - g2) * (g1 - g2));
    const std::uint32_t db = static_cast<std::uint32_t>((b1 - b2) * (b1 - b2));
    if (metric == Metric::Squared) return dr + dg + db;
    // The "red mean" weighting: red counts more in reds, blue in blues.
    const std::uint32_t meanRed = static_cast<std::uint32_t>(r1 + r2) / 2;
    return (512 + meanRed) * dr + 1024 * dg + (767 - meanRed) * db;
}

NearestSearch makeNearestSearch(const std::vector<std::uint8_t>& rgb, Metric metric) {
    NearestSearch search;
    search.metric = metric;
    const std::size_t entries = rgb.size() / 3;
    search.byGreen.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i)
        search.byGreen.push_back({displayLevel(rgb[3 * i]), displayLevel(rgb[3 * i + 1]), displayLevel(rgb[3 * i + 2]),
                                  static_cast<std::uint32_t>(i)});
    std::stable_sort(search.byGreen.begin(), search.byGreen.end(),
                     [](const NearestSearch::Entry& a, const NearestSearch::Entry& b) { return a.g < b.g; });
    return search;
}

std::uint32_t findNearest(const NearestSearch& search, int r, int g, int b, std::uint32_t* distance) {
    const std::vector<NearestSearch::Entry>& list = search.byGreen;
    const std::uint32_t weight = greenWeight(search.metric);
    std::uint32_t best = UINT32_MAX;
    std::uint32_t bestIndex = 0;
    auto consider = [&](const NearestSearch::Entry& e) {
        const std::uint32_t d = colourDistance(search.metric, r, g, b, e.r, e.g, e.b);
        if (d < best || (d == best && e.index < bestIndex)) {
            best = d;
            bestIndex = e.index;
        }
    };
    const auto start = std::lower_bound(list.begin(), list.end(), g,
                                        [](const NearestSearch::Entry& e, int green) { return e.g < green; });
    auto up = start;
    auto down = start;
    bool goUp = up != list.end();
    bool goDown = down != list.begin();
    // Walk out both ways; a side stops once its green difference alone
    // exceeds the best distance (equal may still tie with a lower number).
    while (goUp || goDown) {
        if (goUp) {
            const std::uint32_t dg = static_cast<std::uint32_t>((up->g - g) * (up->g - g)) * weight;
            if (dg > best) {
                goUp = false;
            } else {
                consider(*up);
                goUp = ++up != list.end();
            }
        }
        if (goDown) {
            const auto& e = *(down - 1);
            const std::uint32_t dg = static_cast<std::uint32_t>((e.g - g) * (e.g - g)) * weight;
            if (dg > best) {
                goDown = false;
            } else {
                consider(e);
                goDown = --down != list.begin();
            }
        }
    }
    if (distance != nullptr) *distance = best;
    return bestIndex;
}

}  // namespace flipr::prepare

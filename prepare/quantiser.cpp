// Wu's colour quantiser (variance-cutting boxes over cumulative moments) for
// the first table, then k-means passes that move every entry to the mean of
// the colours nearest it, each pass laid back on the display's 6-bit grid.
// Counts and sums are integers; the variances are doubles, compiled without
// contraction, so every build cuts the same boxes.
#include "prepare/quantiser.h"

#include <algorithm>
#include <array>

#include "prepare/nearest.h"
#include "prepare/prepare.h"

namespace flipr::prepare {
namespace {

constexpr unsigned kSide = 33;  // 32 levels a channel plus the zero border
constexpr std::size_t kCells = std::size_t{kSide} * kSide * kSide;
constexpr unsigned kPasses = 10;

std::size_t at(unsigned r, unsigned g, unsigned b) { return (std::size_t{r} * kSide + g) * kSide + b; }

struct Moments {
    std::vector<std::int64_t> w, r, g, b, m2;
    Moments() : w(kCells, 0), r(kCells, 0), g(kCells, 0), b(kCells, 0), m2(kCells, 0) {}
};

struct Box {
    unsigned r0 = 0, r1 = 0, g0 = 0, g1 = 0, b0 = 0, b1 = 0;  // lower bounds exclusive
    unsigned cells = 0;
};

enum Axis { kRed, kGreen, kBlue };

std::int64_t volume(const Box& c, const std::vector<std::int64_t>& m) {
    return m[at(c.r1, c.g1, c.b1)] - m[at(c.r1, c.g1, c.b0)] - m[at(c.r1, c.g0, c.b1)] + m[at(c.r1, c.g0, c.b0)] -
           m[at(c.r0, c.g1, c.b1)] + m[at(c.r0, c.g1, c.b0)] + m[at(c.r0, c.g0, c.b1)] - m[at(c.r0, c.g0, c.b0)];
}

// The part of the volume that does not move with the box's upper bound on
// `axis`.
std::int64_t bottom(const Box& c, Axis axis, const std::vector<std::int64_t>& m) {
    switch (axis) {
        case kRed:
            return -m[at(c.r0, c.g1, c.b1)] + m[at(c.r0, c.g1, c.b0)] + m[at(c.r0, c.g0, c.b1)] -
                   m[at(c.r0, c.g0, c.b0)];
        case kGreen:
            return -m[at(c.r1, c.g0, c.b1)] + m[at(c.r1, c.g0, c.b0)] + m[at(c.r0, c.g0, c.b1)] -
                   m[at(c.r0, c.g0, c.b0)];
        case kBlue:
            return -m[at(c.r1, c.g1, c.b0)] + m[at(c.r1, c.g0, c.b0)] + m[at(c.r0, c.g1, c.b0)] -
                   m[at(c.r0, c.g0, c.b0)];
    }
    return 0;
}

// The part that does, with that bound at `pos`.
std::int64_t top(const Box& c, Axis axis, unsigned pos, const std::vector<std::int64_t>& m) {
    switch (axis) {
        case kRed:
            return m[at(pos, c.g1, c.b1)] - m[at(pos, c.g1, c.b0)] - m[at(pos, c.g0, c.b1)] + m[at(pos, c.g0, c.b0)];
        case kGreen:
            return m[at(c.r1, pos, c.b1)] - m[at(c.r1, pos, c.b0)] - m[at(c.r0, pos, c.b1)] + m[at(c.r0, pos, c.b0)];
        case kBlue:
            return m[at(c.r1, c.g1, pos)] - m[at(c.r1, c.g0, pos)] - m[at(c.r0, c.g1, pos)] + m[at(c.r0, c.g0, pos)];
    }
    return 0;
}

double squareSum(std::int64_t r, std::int64_t g, std::int64_t b) {
    const double dr = static_cast<double>(r), dg = static_cast<double>(g), db = static_cast<double>(b);
    return dr * dr + dg * dg + db * db;
}

double variance(const Box& c, const Moments& m) {
    const std::int64_t w = volume(c, m.w);
    if (w == 0) return 0;
    return static_cast<double>(volume(c, m.m2)) -
           squareSum(volume(c, m.r), volume(c, m.g), volume(c, m.b)) / static_cast<double>(w);
}

// The cut along `axis` that leaves the two halves' squared means largest
// (their variance smallest); -1 when no cut leaves both halves with pixels.
double bestCut(const Box& c, Axis axis, unsigned first, unsigned last, int& cut, const Moments& m,
               const std::array<std::int64_t, 4>& whole) {
    const std::int64_t baseR = bottom(c, axis, m.r), baseG = bottom(c, axis, m.g), baseB = bottom(c, axis, m.b),
                       baseW = bottom(c, axis, m.w);
    double best = 0;
    cut = -1;
    for (unsigned i = first; i < last; ++i) {
        const std::int64_t hr = baseR + top(c, axis, i, m.r), hg = baseG + top(c, axis, i, m.g),
                           hb = baseB + top(c, axis, i, m.b), hw = baseW + top(c, axis, i, m.w);
        if (hw == 0 || hw == whole[3]) continue;
        const double value =
            squareSum(hr, hg, hb) / static_cast<double>(hw) +
            squareSum(whole[0] - hr, whole[1] - hg, whole[2] - hb) / static_cast<double>(whole[3] - hw);
        if (value > best) {
            best = value;
            cut = static_cast<int>(i);
        }
    }
    return best;
}

unsigned cellsOf(const Box& c) { return (c.r1 - c.r0) * (c.g1 - c.g0) * (c.b1 - c.b0); }

bool cutBox(Box& one, Box& two, const Moments& m) {
    const std::array<std::int64_t, 4> whole = {volume(one, m.r), volume(one, m.g), volume(one, m.b), volume(one, m.w)};
    int cutR = -1, cutG = -1, cutB = -1;
    const double maxR = bestCut(one, kRed, one.r0 + 1, one.r1, cutR, m, whole);
    const double maxG = bestCut(one, kGreen, one.g0 + 1, one.g1, cutG, m, whole);
    const double maxB = bestCut(one, kBlue, one.b0 + 1, one.b1, cutB, m, whole);
    Axis axis = kBlue;
    if (maxR >= maxG && maxR >= maxB) {
        axis = kRed;
    } else if (maxG >= maxR && maxG >= maxB) {
        axis = kGreen;
    }
    const int cut = axis == kRed ? cutR : axis == kGreen ? cutG : cutB;
    if (cut < 0) return false;
    two = one;
    const unsigned position = static_cast<unsigned>(cut);
    if (axis == kRed) {
        two.r0 = one.r1 = position;
    } else if (axis == kGreen) {
        two.g0 = one.g1 = position;
    } else {
        two.b0 = one.b1 = position;
    }
    one.cells = cellsOf(one);
    two.cells = cellsOf(two);
    return true;
}

struct Cell {
    std::int32_t r, g, b;  // display values
    std::uint32_t key;     // 18-bit display colour
    std::uint64_t count;
};

std::uint32_t keyOf(unsigned r6, unsigned g6, unsigned b6) { return (r6 << 12) | (g6 << 6) | b6; }

// The 6-bit level whose display value is nearest the mean sum / count.
unsigned nearestLevel(std::uint64_t sum, std::uint64_t count) {
    const std::uint64_t mean = (sum + count / 2) / count;
    const unsigned guess = static_cast<unsigned>(std::min<std::uint64_t>(mean, 255)) >> 2;
    unsigned best = guess;
    std::uint64_t bestGap = UINT64_MAX;
    for (unsigned v = guess == 0 ? 0 : guess - 1; v <= std::min(guess + 1, 63u); ++v) {
        const std::uint64_t shown = std::uint64_t{widenLevel(static_cast<std::uint8_t>(v))} * count;
        const std::uint64_t gap = shown > sum ? shown - sum : sum - shown;
        if (gap < bestGap) {
            bestGap = gap;
            best = v;
        }
    }
    return best;
}

std::vector<std::uint8_t> tableOf(const std::vector<std::uint32_t>& keys) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(3 * keys.size());
    for (std::uint32_t k : keys) {
        rgb.push_back(widenLevel(static_cast<std::uint8_t>(k >> 12)));
        rgb.push_back(widenLevel(static_cast<std::uint8_t>((k >> 6) & 63)));
        rgb.push_back(widenLevel(static_cast<std::uint8_t>(k & 63)));
    }
    return rgb;
}

// Wu's boxes over the 5-bit grid: the first table, as display keys.
std::vector<std::uint32_t> wuTable(const std::vector<Cell>& cells, unsigned colours) {
    Moments m;
    for (const Cell& c : cells) {
        const std::size_t i = at(((c.key >> 12) >> 1) + 1, (((c.key >> 6) & 63) >> 1) + 1, ((c.key & 63) >> 1) + 1);
        const std::int64_t n = static_cast<std::int64_t>(c.count);
        m.w[i] += n;
        m.r[i] += n * c.r;
        m.g[i] += n * c.g;
        m.b[i] += n * c.b;
        m.m2[i] += n * (c.r * c.r + c.g * c.g + c.b * c.b);
    }
    // Cumulative moments: each entry the sum of the box from the origin.
    for (std::vector<std::int64_t>* v : {&m.w, &m.r, &m.g, &m.b, &m.m2}) {
        std::vector<std::int64_t>& t = *v;
        for (unsigned r = 1; r < kSide; ++r) {
            std::array<std::int64_t, kSide> area{};
            for (unsigned g = 1; g < kSide; ++g) {
                std::int64_t line = 0;
                for (unsigned b = 1; b < kSide; ++b) {
                    line += t[at(r, g, b)];
                    area[b] += line;
                    t[at(r, g, b)] = t[at(r - 1, g, b)] + area[b];
                }
            }
        }
    }

    std::vector<Box> boxes(colours);
    std::vector<double> spread(colours, 0);
    boxes[0] = {0, kSide - 1, 0, kSide - 1, 0, kSide - 1, (kSide - 1) * (kSide - 1) * (kSide - 1)};
    unsigned made = 1;
    unsigned next = 0;
    while (made < colours) {
        if (cutBox(boxes[next], boxes[made], m)) {
            spread[next] = boxes[next].cells > 1 ? variance(boxes[next], m) : 0;
            spread[made] = boxes[made].cells > 1 ? variance(boxes[made], m) : 0;
            ++made;
        } else {
            spread[next] = 0;
        }
        next = 0;
        double widest = spread[0];
        for (unsigned k = 1; k < made; ++k) {
            if (spread[k] > widest) {
                widest = spread[k];
                next = k;
            }
        }
        if (widest <= 0) break;
    }

    std::vector<std::uint32_t> keys;
    for (unsigned k = 0; k < made; ++k) {
        const std::uint64_t w = static_cast<std::uint64_t>(volume(boxes[k], m.w));
        if (w == 0) continue;
        keys.push_back(keyOf(nearestLevel(static_cast<std::uint64_t>(volume(boxes[k], m.r)), w),
                             nearestLevel(static_cast<std::uint64_t>(volume(boxes[k], m.g)), w),
                             nearestLevel(static_cast<std::uint64_t>(volume(boxes[k], m.b)), w)));
    }
    return keys;
}

// Duplicate keys and missing entries refilled with the colours worst served
// (the most pixels times the largest error), so that the table keeps its
// size and no two entries look alike.
void refill(std::vector<std::uint32_t>& keys, unsigned colours, const std::vector<Cell>& cells,
            const std::vector<std::uint64_t>& cellError) {
    std::vector<std::uint8_t> used(std::size_t{1} << 18, 0);
    std::vector<std::uint32_t> kept;
    for (std::uint32_t k : keys) {
        if (used[k]) continue;
        used[k] = 1;
        kept.push_back(k);
    }
    if (kept.size() < colours) {
        std::vector<std::uint32_t> order(cells.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return cellError[a] != cellError[b] ? cellError[a] > cellError[b] : a < b;
        });
        for (std::size_t i = 0; i < order.size() && kept.size() < colours; ++i) {
            const std::uint32_t k = cells[order[i]].key;
            if (used[k]) continue;
            used[k] = 1;
            kept.push_back(k);
        }
    }
    keys = std::move(kept);
}

}  // namespace

std::vector<std::uint8_t> quantise(const std::vector<std::uint64_t>& counts, unsigned colours) {
    std::vector<Cell> cells;
    for (std::uint32_t k = 0; k < counts.size(); ++k) {
        if (counts[k] == 0) continue;
        cells.push_back({widenLevel(static_cast<std::uint8_t>(k >> 12)),
                         widenLevel(static_cast<std::uint8_t>((k >> 6) & 63)),
                         widenLevel(static_cast<std::uint8_t>(k & 63)), k, counts[k]});
    }
    std::vector<std::uint32_t> keys;
    if (cells.size() <= colours || colours == 0) {
        for (std::size_t i = 0; i < cells.size() && i < colours; ++i) keys.push_back(cells[i].key);
    } else {
        keys = wuTable(cells, colours);
        std::vector<std::uint64_t> cellError(cells.size(), 0);
        // Wu may stop short of `colours` boxes: fill before the first pass.
        for (std::size_t i = 0; i < cells.size(); ++i) cellError[i] = cells[i].count;
        refill(keys, colours, cells, cellError);
        std::vector<std::uint64_t> sums(4 * colours);
        for (unsigned pass = 0; pass < kPasses; ++pass) {
            const std::vector<std::uint8_t> table = tableOf(keys);
            const NearestSearch search = makeNearestSearch(table, Metric::Squared);
            std::fill(sums.begin(), sums.end(), 0);
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const Cell& c = cells[i];
                std::uint32_t distance = 0;
                const std::uint32_t j = findNearest(search, c.r, c.g, c.b, &distance);
                cellError[i] = c.count * distance;
                sums[4 * j] += c.count;
                sums[4 * j + 1] += c.count * static_cast<std::uint64_t>(c.r);
                sums[4 * j + 2] += c.count * static_cast<std::uint64_t>(c.g);
                sums[4 * j + 3] += c.count * static_cast<std::uint64_t>(c.b);
            }
            std::vector<std::uint32_t> moved;
            for (std::size_t j = 0; j < keys.size(); ++j) {
                const std::uint64_t n = sums[4 * j];
                if (n == 0) continue;
                moved.push_back(keyOf(nearestLevel(sums[4 * j + 1], n), nearestLevel(sums[4 * j + 2], n),
                                      nearestLevel(sums[4 * j + 3], n)));
            }
            refill(moved, colours, cells, cellError);
            if (moved == keys) break;
            keys = std::move(moved);
        }
    }
    // Dark to light, so that a listing of the table reads naturally.
    std::sort(keys.begin(), keys.end(), [](std::uint32_t a, std::uint32_t b) {
        auto luma = [](std::uint32_t k) { return 2 * (k >> 12) + 5 * ((k >> 6) & 63) + (k & 63); };
        return luma(a) != luma(b) ? luma(a) < luma(b) : a < b;
    });
    return tableOf(keys);
}

}  // namespace flipr::prepare

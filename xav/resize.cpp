#include "xav/resize.h"

#include <algorithm>

namespace flipr::xav {
namespace {

// How target positions 0 ... to-1 along one axis take from source
// positions first ... first+from-1: a list of (source, weight) per target,
// the weights of each target summing to `total`.
struct Axis {
    std::vector<std::uint32_t> begin;  // per target, into source/weight; one extra at the end
    std::vector<std::uint32_t> source;
    std::vector<std::uint32_t> weight;
    std::uint32_t total = 1;
};

Axis makeAxis(std::uint32_t first, std::uint32_t from, std::uint32_t to, bool area) {
    Axis axis;
    axis.begin.reserve(to + 1);
    if (!area) {
        // The source pixel under the target pixel's centre.
        for (std::uint32_t t = 0; t < to; ++t) {
            axis.begin.push_back(static_cast<std::uint32_t>(axis.source.size()));
            axis.source.push_back(
                first + static_cast<std::uint32_t>((std::uint64_t{2} * t + 1) * from / (std::uint64_t{2} * to)));
            axis.weight.push_back(1);
        }
        axis.begin.push_back(static_cast<std::uint32_t>(axis.source.size()));
        return axis;
    }
    // In units of 1/to source pixel, target t covers [t*from, (t+1)*from)
    // and source s covers [s*to, (s+1)*to); the weight is the overlap.
    axis.total = from;
    for (std::uint32_t t = 0; t < to; ++t) {
        axis.begin.push_back(static_cast<std::uint32_t>(axis.source.size()));
        const std::uint64_t lo = std::uint64_t{t} * from, hi = lo + from;
        for (std::uint64_t s = lo / to; s * to < hi; ++s) {
            const std::uint64_t overlap = std::min(hi, (s + 1) * to) - std::max(lo, s * to);
            if (overlap == 0) continue;
            axis.source.push_back(first + static_cast<std::uint32_t>(s));
            axis.weight.push_back(static_cast<std::uint32_t>(overlap));
        }
    }
    axis.begin.push_back(static_cast<std::uint32_t>(axis.source.size()));
    return axis;
}

bool useArea(Filter filter, std::uint32_t from, std::uint32_t to) {
    if (filter == Filter::Automatic) return to < from;
    return filter == Filter::Area;
}

// Stretches the source rectangle (x, y, w, h) of `in` (inWidth wide) onto
// the target rectangle (tx, ty, tw, th) of `out` (outWidth wide).
void stretch(const std::vector<std::uint8_t>& in, std::uint32_t inWidth, std::uint32_t x, std::uint32_t y,
             std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out, std::uint32_t outWidth, std::uint32_t tx,
             std::uint32_t ty, std::uint32_t tw, std::uint32_t th, Filter filter) {
    const Axis across = makeAxis(x, w, tw, useArea(filter, w, tw));
    const Axis down = makeAxis(y, h, th, useArea(filter, h, th));
    const std::uint64_t total = std::uint64_t{across.total} * down.total;
    std::vector<std::uint64_t> row(std::size_t{tw} * 3);
    for (std::uint32_t t = 0; t < th; ++t) {
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t k = down.begin[t]; k < down.begin[t + 1]; ++k) {
            const std::uint8_t* line = in.data() + std::size_t{down.source[k]} * inWidth * 3;
            const std::uint64_t rowWeight = down.weight[k];
            for (std::uint32_t u = 0; u < tw; ++u) {
                std::uint64_t sum[3] = {0, 0, 0};
                for (std::uint32_t j = across.begin[u]; j < across.begin[u + 1]; ++j) {
                    const std::uint8_t* p = line + std::size_t{across.source[j]} * 3;
                    for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{p[c]} * across.weight[j];
                }
                for (int c = 0; c < 3; ++c) row[3 * u + c] += sum[c] * rowWeight;
            }
        }
        std::uint8_t* target = out.data() + (std::size_t{ty + t} * outWidth + tx) * 3;
        for (std::size_t i = 0; i < row.size(); ++i)
            target[i] = static_cast<std::uint8_t>((row[i] + total / 2) / total);
    }
}

// a * b / c rounded to the nearest, at least 1.
std::uint32_t proportion(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const std::uint64_t v = (std::uint64_t{a} * b + c / 2) / c;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(v, 1));
}

}  // namespace

void resizeFrame(std::uint32_t& width, std::uint32_t& height, std::vector<std::uint8_t>& rgb, const ResizeSettings& s) {
    if (width == s.width && height == s.height) return;
    std::vector<std::uint8_t> out(std::size_t{s.width} * s.height * 3);
    // Which part of the source goes where: the whole onto the whole, the
    // middle part of the target's shape onto the whole, or the whole onto
    // the middle part of the source's shape.
    std::uint32_t x = 0, y = 0, w = width, h = height;
    std::uint32_t tx = 0, ty = 0, tw = s.width, th = s.height;
    // Wider than the target's shape: width * th > height * tw.
    const bool wider = std::uint64_t{width} * s.height > std::uint64_t{height} * s.width;
    if (s.fit == Fit::Crop) {
        if (wider) w = std::min(width, proportion(height, s.width, s.height));
        else
            h = std::min(height, proportion(width, s.height, s.width));
        x = (width - w) / 2;
        y = (height - h) / 2;
    } else if (s.fit == Fit::Pad) {
        if (wider) th = std::min(s.height, proportion(s.width, height, width));
        else
            tw = std::min(s.width, proportion(s.height, width, height));
        tx = (s.width - tw) / 2;
        ty = (s.height - th) / 2;
        for (std::size_t i = 0; i < out.size(); i += 3) std::copy_n(s.background, 3, out.begin() + i);
    }
    stretch(rgb, width, x, y, w, h, out, s.width, tx, ty, tw, th, s.filter);
    width = s.width;
    height = s.height;
    rgb.swap(out);
}

}  // namespace flipr::xav

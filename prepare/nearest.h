// The nearest table entry to a colour, both as the display shows them: the
// search behind the quantiser's k-means passes and the mapper's cache.
#pragma once

#include <cstdint>
#include <vector>

namespace flipr::prepare {

enum class Metric {
    Squared,  // plain squared distance: what the quantiser minimises
    RedMean,  // squared channel differences weighted by the mean red
};

// Entries sorted by green; a search walks out from the query's green and
// stops once green alone is as far as the best found (green's weight is the
// same whatever the colours, so it bounds the distance from below).
struct NearestSearch {
    Metric metric = Metric::Squared;
    struct Entry {
        std::int32_t r, g, b;
        std::uint32_t index;
    };
    std::vector<Entry> byGreen;
};

// `rgb` holds the entries' 8-bit values (3 a colour); they are compared as
// the display shows them.
NearestSearch makeNearestSearch(const std::vector<std::uint8_t>& rgb, Metric metric);

// Distance between two display colours under the metric.
std::uint32_t colourDistance(Metric metric, int r1, int g1, int b1, int r2, int g2, int b2);

// The nearest entry to (r, g, b) (0-255 each, taken as they are); ties go to
// the lower number. `distance` receives its distance when not null.
std::uint32_t findNearest(const NearestSearch& search, int r, int g, int b, std::uint32_t* distance = nullptr);

}  // namespace flipr::prepare

// Frames brought to one size, in integer arithmetic so that every machine
// gets the same pixels. "area" averages the source pixels a target pixel
// covers, weighted by how much of each it covers; "nearest" takes the one
// under the target pixel's centre, which keeps pixel art crisp.
#pragma once

#include <cstdint>
#include <vector>

namespace flipr::xav {

enum class Fit { Scale, Crop, Pad };
enum class Filter { Automatic, Area, Nearest };

struct ResizeSettings {
    std::uint32_t width = 0, height = 0;
    Fit fit = Fit::Scale;
    // Automatic: area along an axis that shrinks, nearest along one that
    // grows (or keeps its size).
    Filter filter = Filter::Automatic;
    std::uint8_t background[3] = {0, 0, 0};  // around a padded picture
};

// `rgb`: width * height pixels of 3 bytes, top row first; replaced by the
// resized picture.
void resizeFrame(std::uint32_t& width, std::uint32_t& height, std::vector<std::uint8_t>& rgb,
                 const ResizeSettings& settings);

}  // namespace flipr::xav

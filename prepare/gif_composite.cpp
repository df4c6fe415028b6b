#include "prepare/gif_composite.h"

#include <algorithm>
#include <cstring>

namespace flipr::prepare {
namespace {

// Disposal methods: 2 clears to transparent, 3 restores the state before
// the image. Browsers also take 4 for 3, as early encoders wrote it; the
// rest leave the image in place.
bool clears(unsigned disposal) { return disposal == 2; }
bool restores(unsigned disposal) { return disposal == 3 || disposal == 4; }

}  // namespace

GifScreen::GifScreen(unsigned width, unsigned height)
    : width_(width), height_(height), pixels_(std::size_t{width} * height * 4, 0) {}

void GifScreen::draw(const GifImage& image) {
    // The previous image's disposal.
    if (clears(lastDisposal_) || restores(lastDisposal_)) {
        for (unsigned y = 0; y < last_.h; ++y) {
            std::uint8_t* row = pixels_.data() + (std::size_t{last_.y + y} * width_ + last_.x) * 4;
            if (restores(lastDisposal_))
                std::memcpy(row, saved_.data() + std::size_t{y} * last_.w * 4, std::size_t{last_.w} * 4);
            else
                std::memset(row, 0, std::size_t{last_.w} * 4);
        }
    }

    // The part of the image on the screen.
    Rect r;
    if (image.left < width_ && image.top < height_) {
        r.x = image.left;
        r.y = image.top;
        r.w = std::min(image.width, width_ - image.left);
        r.h = std::min(image.height, height_ - image.top);
    }
    last_ = r;
    lastDisposal_ = image.disposal;
    if (restores(image.disposal)) {
        saved_.resize(std::size_t{r.w} * r.h * 4);
        for (unsigned y = 0; y < r.h; ++y)
            std::memcpy(saved_.data() + std::size_t{y} * r.w * 4,
                        pixels_.data() + (std::size_t{r.y + y} * width_ + r.x) * 4, std::size_t{r.w} * 4);
    }

    for (unsigned y = 0; y < r.h; ++y) {
        const std::uint8_t* in = image.pixels + std::size_t{y} * image.width;
        std::uint8_t* out = pixels_.data() + (std::size_t{r.y + y} * width_ + r.x) * 4;
        for (unsigned x = 0; x < r.w; ++x, out += 4) {
            const unsigned v = in[x];
            if (static_cast<int>(v) == image.transparent) continue;
            // An index past the table shows black, as the table were filled
            // up with zeros.
            if (v < image.tableEntries) std::memcpy(out, image.table + 3 * v, 3);
            else
                std::memset(out, 0, 3);
            out[3] = 1;
        }
    }
}

void GifScreen::show(const std::uint8_t (&background)[3], std::vector<std::uint8_t>& rgb) const {
    rgb.resize(std::size_t{width_} * height_ * 3);
    const std::uint8_t* in = pixels_.data();
    std::uint8_t* out = rgb.data();
    for (std::size_t i = 0, n = std::size_t{width_} * height_; i < n; ++i, in += 4, out += 3)
        std::memcpy(out, in[3] != 0 ? in : background, 3);
}

}  // namespace flipr::prepare

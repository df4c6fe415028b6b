// An animated GIF's images composited onto its logical screen the way
// browsers show them: each image drawn at its position over what the
// previous ones left, its transparent colour letting the state before show
// through, and the previous image's disposal applied first (2 clears its
// rectangle to transparent, 3 puts back what was there before it). xav
// prepare draws giflib's images on it, the browser module its own reader's.
#pragma once

#include <cstdint>
#include <vector>

namespace flipr::prepare {

struct GifImage {
    unsigned left = 0, top = 0, width = 0, height = 0;
    const std::uint8_t* pixels = nullptr;  // width * height indices, top row first, not interlaced
    const std::uint8_t* table = nullptr;   // 3 bytes per entry
    unsigned tableEntries = 0;
    int transparent = -1;   // the transparent index, or -1
    unsigned disposal = 0;  // from the graphic control extension
};

class GifScreen {
public:
    GifScreen(unsigned width, unsigned height);

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }

    // Disposes of the image drawn before, then draws this one; the parts of
    // it that lie off the screen are cut.
    void draw(const GifImage& image);

    // What the screen shows now, transparent pixels in `background`:
    // 3 bytes per pixel, top row first.
    void show(const std::uint8_t (&background)[3], std::vector<std::uint8_t>& rgb) const;

private:
    struct Rect {
        unsigned x = 0, y = 0, w = 0, h = 0;
    };
    unsigned width_, height_;
    // Red, green, blue and an opaque flag for every pixel.
    std::vector<std::uint8_t> pixels_;
    // What the last image's rectangle held before it was drawn, kept only
    // when its disposal asks to restore it.
    std::vector<std::uint8_t> saved_;
    Rect last_;
    unsigned lastDisposal_ = 0;
};

}  // namespace flipr::prepare

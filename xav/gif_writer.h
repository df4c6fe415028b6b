// Animated GIF output: one global colour table, then images that each cover
// a rectangle of the screen and stay in place ("do not dispose") under the
// next one. giflib writes the file's start; each image is compressed by
// our own LZW encoder, with the least code size its pixel values allow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace flipr::xav {

class GifEncoder {
public:
    // `palette`: 3 bytes per entry, 2 to 256 entries, a power of two.
    // `plays`: 0 loops forever, 1 plays once, N plays N times. `animated`
    // false writes a still picture (no loop block, no delays).
    GifEncoder(unsigned width, unsigned height, const std::vector<std::uint8_t>& palette, unsigned plays,
               bool animated);
    ~GifEncoder();
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // One image: `pixels` holds width * height table indices, top row first;
    // it is shown for delayCs hundredths of a second. Pixels of the
    // `transparent` index (0-255; -1 for none) leave what the screen showed.
    bool add(unsigned left, unsigned top, unsigned width, unsigned height, const std::uint8_t* pixels, unsigned delayCs,
             int transparent = -1);
    // Ends the stream; the bytes of the whole file, or false with `error`.
    bool finish(std::vector<std::uint8_t>& bytes, std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace flipr::xav

// An animated GIF in memory as the frames a browser shows: each image read
// by GifReader and composited onto the logical screen by GifScreen, the
// transparent pixels in a background colour. The browser module's GIF
// input; `xav prepare` composites giflib's images on the same screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "prepare/gif_composite.h"
#include "prepare/gif_reader.h"
#include "prepare/prepare.h"

namespace flipr::prepare {

class GifFrames {
public:
    // `data` must outlive the frames. False with a message when it is no GIF.
    bool open(const std::uint8_t* data, std::size_t size, const std::uint8_t (&background)[3], std::string& error);

    // The next frame; false at the end (error empty) or on damage (error
    // says what, "after image N" when earlier images were good).
    bool next(RgbFrame& frame, std::string& error);

private:
    GifReader reader_;
    GifImageData image_;
    std::unique_ptr<GifScreen> screen_;
    std::uint8_t background_[3] = {0, 0, 0};
};

}  // namespace flipr::prepare

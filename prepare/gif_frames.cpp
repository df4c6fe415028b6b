#include "prepare/gif_frames.h"

#include <algorithm>
#include <cstring>

namespace flipr::prepare {

bool GifFrames::open(const std::uint8_t* data, std::size_t size, const std::uint8_t (&background)[3],
                     std::string& error) {
    std::memcpy(background_, background, 3);
    screen_.reset();
    return reader_.open(data, size, error);
}

bool GifFrames::next(RgbFrame& frame, std::string& error) {
    if (!reader_.next(image_, error)) {
        if (!error.empty() && reader_.imagesRead() > 0)
            error = "after image " + std::to_string(reader_.imagesRead()) + ": " + error;
        return false;
    }
    if (!screen_) {
        // A logical screen smaller than the first image grows to hold it,
        // as browsers do.
        const std::uint64_t w =
            std::max<std::uint64_t>(reader_.screenWidth(), std::uint64_t{image_.left} + image_.width);
        const std::uint64_t h =
            std::max<std::uint64_t>(reader_.screenHeight(), std::uint64_t{image_.top} + image_.height);
        if (w == 0 || h == 0) {
            error = "the GIF's screen is empty (0 pixels wide or high)";
            return false;
        }
        if (w * h > kMostGifPixels) {
            error = "the picture is " + std::to_string(w) + "x" + std::to_string(h) + " pixels; at most " +
                    std::to_string(kMostGifPixels / 1000000) + " million are prepared";
            return false;
        }
        screen_ = std::make_unique<GifScreen>(static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    GifImage drawn;
    drawn.left = image_.left;
    drawn.top = image_.top;
    drawn.width = image_.width;
    drawn.height = image_.height;
    drawn.pixels = image_.pixels.data();
    drawn.table = image_.table.data();
    drawn.tableEntries = static_cast<unsigned>(image_.table.size() / 3);
    drawn.transparent = image_.transparent;
    drawn.disposal = image_.disposal;
    screen_->draw(drawn);
    frame.width = screen_->width();
    frame.height = screen_->height();
    screen_->show(background_, frame.rgb);
    return true;
}

}  // namespace flipr::prepare

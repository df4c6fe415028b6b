#include "prepare/pipeline.h"

namespace flipr::prepare {
namespace {

std::string sizeText(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

bool Preparation::collect(const RgbFrame& frame, std::string& error) {
    if (chosen_) {
        error = "the table is chosen already";
        return false;
    }
    if (collected_ == 0) {
        width_ = frame.width;
        height_ = frame.height;
    } else if (frame.width != width_ || frame.height != height_) {
        error = sizeText(frame.width, frame.height) + ", the first frame is " + sizeText(width_, height_) +
                ": frames must share one size";
        return false;
    }
    collectFrame(collector_, frame);
    ++collected_;
    return true;
}

bool Preparation::choose(std::string& error) {
    if (chosen_) return true;
    if (collected_ == 0) {
        error = "no frames: the inputs hold no picture";
        return false;
    }
    if (!choosePalette(collector_, settings_.palette, choice_, error)) return false;
    mapper_ = startMapping(choice_, settings_.dither);
    chosen_ = true;
    return true;
}

bool Preparation::write(const RgbFrame& frame, std::vector<std::uint8_t>& picture, std::string& error) {
    if (!chosen_) {
        error = "the table is not chosen yet";
        return false;
    }
    if (written_ >= collected_) {
        error = "one frame more than the first pass read";
        return false;
    }
    if (!mapFrame(mapper_, frame, indices_, error)) return false;
    if (!writePicture(settings_.kind, indices_.data(), frame.width, frame.height, choice_.palette, picture, error))
        return false;
    ++written_;
    return true;
}

bool preparePictures(Preparation& preparation, const PrepareSteps& steps) {
    std::string error;
    std::uint64_t index = 0;
    const bool read = steps.frames([&](const RgbFrame& frame) {
        if (!preparation.collect(frame, error)) {
            steps.failed(error, index);
            return false;
        }
        ++index;
        return true;
    });
    if (!read) return false;
    if (!preparation.choose(error)) {
        steps.failed(error, 0);
        return false;
    }
    if (steps.chosen && !steps.chosen(preparation)) return false;
    std::vector<std::uint8_t> picture;
    index = 0;
    const bool mapped = steps.frames([&](const RgbFrame& frame) {
        if (!preparation.write(frame, picture, error)) {
            steps.failed(error, index);
            return false;
        }
        return steps.written(index++, picture);
    });
    if (!mapped) return false;
    if (preparation.framesWritten() != preparation.framesCollected()) {
        steps.failed("fewer frames than the first pass read", preparation.framesWritten());
        return false;
    }
    return true;
}

}  // namespace flipr::prepare

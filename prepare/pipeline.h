// One preparation from first frame to last picture, shared by `xav prepare`
// and the browser module so that both give the same bytes:
//
//   pass 1  every frame collected (the first frame's size is the run's);
//   choose  the table, from what was collected;
//   pass 2  every frame again, mapped and written as a picture.
//
// It holds two frames (the mapper's previous one and the one being mapped)
// and the histogram, however many frames there are. xav drives it through
// preparePictures, with frames decoded from files; the module drives it a
// call at a time, as the page decodes each frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prepare/prepare.h"

namespace flipr::prepare {

struct PrepareSettings {
    PictureKind kind = PictureKind::Gif;
    Dither dither = Dither::None;
    PaletteOptions palette;
};

class Preparation {
public:
    explicit Preparation(const PrepareSettings& settings) : settings_(settings) {}

    // Pass 1. False with a message when the frame's size differs from the
    // first frame's (the message says both sizes; the caller names the
    // files) or when the table has been chosen already.
    bool collect(const RgbFrame& frame, std::string& error);

    // The table; false with a message when the options cannot be met or no
    // frame was collected.
    bool choose(std::string& error);

    // Pass 2: the next frame as a picture of the settings' kind (`picture`
    // replaced). False with a message when the frame is not the one pass 1
    // saw in its place (another size, a colour it did not hold, one frame
    // too many).
    bool write(const RgbFrame& frame, std::vector<std::uint8_t>& picture, std::string& error);

    const PrepareSettings& settings() const { return settings_; }
    const ColourCollector& collector() const { return collector_; }
    const PaletteChoice& choice() const { return choice_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint64_t framesCollected() const { return collected_; }
    std::uint64_t framesWritten() const { return written_; }
    bool chosen() const { return chosen_; }

private:
    PrepareSettings settings_;
    ColourCollector collector_;
    PaletteChoice choice_;
    FrameMapper mapper_;
    std::vector<std::uint8_t> indices_;
    std::uint32_t width_ = 0, height_ = 0;
    std::uint64_t collected_ = 0, written_ = 0;
    bool chosen_ = false;
};

// Hands every frame of the run to `use` in order, once per pass; false
// stops the pass (the feed has said why, or `use` has).
using FrameFeed = std::function<bool(const std::function<bool(const RgbFrame&)>& use)>;

struct PrepareSteps {
    FrameFeed frames;
    // Between the passes, once the table is chosen: false stops the run
    // before anything is written.
    std::function<bool(const Preparation&)> chosen;
    // Each picture of pass 2, numbered from 0; false stops the run.
    std::function<bool(std::uint64_t index, const std::vector<std::uint8_t>& picture)> written;
    // A message of the preparation itself (a size that differs, a table
    // that cannot be made), with the place in the run it concerns.
    std::function<void(const std::string& message, std::uint64_t index)> failed;
};

// Both passes; false when a step stopped the run or the preparation failed.
bool preparePictures(Preparation& preparation, const PrepareSteps& steps);

}  // namespace flipr::prepare

// The page's preparation: the same steps as `xav prepare` on frames that the
// page hands over one at a time (PNG and JPEG decoded by the browser as
// RGBA; GIF and the pictures flipr reads decoded here from files), so that
// the browser keeps two frames and the histogram however many there are.
//
//   start → pass 1: feed every frame → choose → pass 2: feed them again → finish
//
// Every answer is "" on success or a message naming the file, as xav
// prepare says it.
#pragma once

#include <cstdint>
#include <string>

namespace flipr::web {

// colours 0: as many as the pictures hold (256); palette "", "default",
// "ega" or "cga"; dither "none", "ordered" or "diffuse"; background
// 0xRRGGBB for transparent pixels.
std::string prepareStart(unsigned colours, const std::string& palette, const std::string& dither,
                         std::uint32_t background);

// One decoded frame of `name`: 4 bytes a pixel, straight (not premultiplied)
// alpha, laid over the background as xav prepare lays PNG pixels.
std::string prepareRgba(const std::string& name, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

// Every frame of the file `name`: a GIF through the module's own decoder and
// compositor, another picture through the player library's readers.
std::string prepareFile(const std::string& name);

// Between the passes: the table, and where pass 2 writes the pictures:
// folder/stemNNN.gif, numbered from 1, with as many digits as the frame
// count has and at least three. The answer as JSON: { error, tier, colours,
// shown, frames, width, height }.
std::string prepareChoose(const std::string& folder, const std::string& stem);

// After pass 2: "" when it wrote as many pictures as pass 1 read.
std::string prepareFinish();

}  // namespace flipr::web

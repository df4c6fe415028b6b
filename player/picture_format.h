// Which reader a picture file goes to, by its first bytes, and the pictures
// flipr does not read but knows by their signatures (model/signatures.h),
// with the notes that name the fix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/signatures.h"

namespace flipr::player {

using model::detectFormat;
using model::formatName;
using model::PictureFormat;

using model::detectForeign;
using model::ForeignFormat;
using model::foreignName;

// The images of a GIF held whole in memory, counted by walking its blocks;
// counting stops at the trailer, or at the first damaged block.
unsigned gifImageCount(const std::uint8_t* bytes, std::size_t count);

// The notes that point users to `xav prepare`:
//   "f00.png is a PNG picture: flipr does not read PNG; `xav prepare` turns it into GIF"
//   "anim.gif holds 30 images; flipr reads only the first: `xav prepare anim.gif -o f%03d.gif` gives one picture each"
//   "3 of 40 pictures have another colour table than the first: flipr compares colour numbers only, ..."
std::string foreignPictureNote(const std::string& name, ForeignFormat format);
std::string animatedGifNote(const std::string& name, unsigned images);
std::string colourTableNote(std::size_t differing, std::size_t total);

}  // namespace flipr::player

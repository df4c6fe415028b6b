// Which reader a picture file goes to, by its first bytes, in the order the
// picture loader tries them (GIF on its first three bytes alone).
#pragma once

#include <cstddef>
#include <cstdint>

namespace flipr::player {

enum class PictureFormat { Gif, Pic, Bsave, Pcx, Clip, TooShort };

PictureFormat detectFormat(const std::uint8_t* first, std::size_t count);
const char* formatName(PictureFormat format);

}  // namespace flipr::player

// Pictures of more than 8 bits a pixel. 8 bits x 3 planes are red, green
// and blue (the true-colour PCX that most programs write), 8 x 4 the same
// with a fourth plane (alpha, or nothing) that is not shown. No other
// layout above 8 bits says which colour a number stands for, so nothing
// shows it rather than show it in false colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/state.h"

namespace flipr::player {

enum class ColourLayout {
    Numbered,    // up to 8 bits: colour numbers into a colour table
    TrueColour,  // 8 bits x 3 or 4 planes: red, green, blue (and one ignored)
    Unshowable,  // any other layout above 8 bits
};

ColourLayout colourLayout(unsigned bitsPerPixel, unsigned planes);

// "true colour (red, green, blue)", or with a fourth plane
// "true colour (red, green, blue; the 4th plane not shown)".
std::string trueColourText(unsigned planes);

// Why a layout cannot be shown, the same words for every kind of output:
// "its pictures are 4 bits x 4 planes: 16-bit colour numbers, which no
// colour table can show (colour numbers of up to 8 bits can be shown, and 8
// bits x 3 or 4 planes as true colour)".
std::string unshowableText(unsigned bitsPerPixel, unsigned planes);

// Red, green and blue of the w x h pixels from (x, y), y from the top, of a
// true-colour state: row i goes to out + i * stride, 3 bytes a pixel.
void rgbRect(const State& state, unsigned x, unsigned y, unsigned w, unsigned h, std::uint8_t* out, std::size_t stride);

// The whole picture so, top line first, rows packed.
std::vector<std::uint8_t> rgbImage(const State& state);

}  // namespace flipr::player

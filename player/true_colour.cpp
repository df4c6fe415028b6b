#include "player/true_colour.h"

namespace flipr::player {

ColourLayout colourLayout(unsigned bitsPerPixel, unsigned planes) {
    if (bitsPerPixel * planes <= 8) return ColourLayout::Numbered;
    if (bitsPerPixel == 8 && (planes == 3 || planes == 4)) return ColourLayout::TrueColour;
    return ColourLayout::Unshowable;
}

std::string trueColourText(unsigned planes) {
    return planes == 4 ? "true colour (red, green, blue; the 4th plane not shown)" : "true colour (red, green, blue)";
}

std::string unshowableText(unsigned bitsPerPixel, unsigned planes) {
    return "its pictures are " + std::to_string(bitsPerPixel) + (bitsPerPixel == 1 ? " bit x " : " bits x ") +
           std::to_string(planes) + (planes == 1 ? " plane: " : " planes: ") + std::to_string(bitsPerPixel * planes) +
           "-bit colour numbers, which no colour table can show (colour numbers of up to 8 bits can be shown, and 8 "
           "bits x 3 or 4 planes as true colour)";
}

void rgbRect(const State& state, unsigned x, unsigned y, unsigned w, unsigned h, std::uint8_t* out,
             std::size_t stride) {
    for (unsigned i = 0; i < h; ++i) {
        // Rows are stored bottom line first.
        const std::size_t stored = state.height - 1u - (y + i);
        std::uint8_t* line = out + i * stride;
        for (unsigned p = 0; p < 3; ++p) {
            const std::uint8_t* in = state.row(p, stored) + x;
            for (unsigned k = 0; k < w; ++k) line[3 * k + p] = in[k];
        }
    }
}

std::vector<std::uint8_t> rgbImage(const State& state) {
    std::vector<std::uint8_t> rgb(std::size_t{state.width} * state.height * 3);
    if (!rgb.empty()) rgbRect(state, 0, 0, state.width, state.height, rgb.data(), std::size_t{state.width} * 3);
    return rgb;
}

}  // namespace flipr::player

// The frames that xav prepare reads, one at a time: PNG through libspng,
// JPEG through libjpeg-turbo, GIF through giflib (an animated GIF gives
// every image composited as browsers show it), and everything flipr reads
// through the player library's own readers on the modelled machine.
// Transparent and partly transparent pixels are laid over a background
// colour, so every frame comes out as plain 8-bit RGB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace flipr::xav {

// 3 bytes per pixel, top row first.
struct DecodedFrame {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

using Background = std::uint8_t[3];

class FrameDecoder {
public:
    virtual ~FrameDecoder() = default;
    // The next frame; false at the end, with `error` empty, or when the file
    // turns out damaged, with `error` saying why (without the file's name).
    virtual bool next(DecodedFrame& frame, std::string& error) = 0;
};

// Opens an input, recognised by its first bytes; null with `error` (without
// the file's name) when it cannot be read.
std::unique_ptr<FrameDecoder> openFrames(const std::string& path, const Background& background, std::string& error);

// The colour table of a GIF (its global table, else the first image's),
// PNG (its PLTE chunk) or a picture flipr reads (PCX, PIC: the table the
// player shows it with), in its own order: 3 bytes per entry.
bool readPictureTable(const std::string& path, std::vector<std::uint8_t>& rgb, std::string& error);

// The most pixels a decoded frame may hold, so that a hostile header cannot
// ask for more memory than a frame ever needs.
constexpr std::uint64_t kMostFramePixels = std::uint64_t{1} << 25;

}  // namespace flipr::xav

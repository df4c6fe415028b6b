// A GIF read from memory image by image, for the browser build, which has no
// giflib: the screen, then each image's position, colour numbers (rows in
// order, interlacing undone), colour table and graphic control settings.
// It takes what giflib takes of a sound file and gives the same images;
// damage (a block or the data cut short, a code the table does not hold) is
// an error instead of a guess.
//
//   "GIF87a" | "GIF89a"  screen width, height (16 bits LE), flags, background, aspect
//   [global table]       3 << ((flags & 7) + 1) bytes when flags & 0x80
//   then blocks:
//     '!' label sub-blocks...   an extension; 0xF9 is the graphic control
//                               (flags, delay, transparent index)
//     ',' left top width height flags [local table] code-size sub-blocks...
//     ';'                       the end
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flipr::prepare {

// The most pixels an image or screen may hold, so that a hostile header
// cannot ask for more memory than a frame ever needs.
inline constexpr std::uint64_t kMostGifPixels = std::uint64_t{1} << 25;

struct GifImageData {
    unsigned left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height colour numbers, top row first
    std::vector<std::uint8_t> table;   // 3 bytes per entry: the image's own table, else the global one
    int transparent = -1;              // from the graphic control extension before the image, or -1
    unsigned disposal = 0;
};

class GifReader {
public:
    // Reads the header and the global table; `data` must outlive the reader.
    // False with a message (without the file's name) when it is no GIF.
    bool open(const std::uint8_t* data, std::size_t size, std::string& error);

    unsigned screenWidth() const { return screenWidth_; }
    unsigned screenHeight() const { return screenHeight_; }

    // The next image; false at the end (error empty) or on damage (error
    // says what). A file that stops after a whole image without its trailer
    // ends there, as browsers show it.
    bool next(GifImageData& image, std::string& error);

    unsigned imagesRead() const { return images_; }

private:
    bool byte(std::uint8_t& value);
    bool skipSubBlocks();
    bool extension(std::string& error);
    bool imageData(GifImageData& image, bool interlaced, std::string& error);

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, at_ = 0;
    unsigned screenWidth_ = 0, screenHeight_ = 0;
    std::vector<std::uint8_t> global_;
    int transparent_ = -1;
    unsigned disposal_ = 0;
    unsigned images_ = 0;
    bool ended_ = false;
};

}  // namespace flipr::prepare

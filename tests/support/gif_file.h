// Writes GIF files for the tests: every block settable on its own (header,
// colour tables, extensions, image descriptor, image data in sub-blocks of
// any size), an LZW encoder with any minimum code size and a choice about
// the clear and end codes, and a packer for hand-made code streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flipr::test {

using GifBytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// Size code s of a table of n = 2^(s+1) entries (2 to 256).
std::uint8_t gifSizeCode(std::size_t entries);

// --- Code streams -----------------------------------------------------------

struct LzwOptions {
    bool leadingClear = true;   // a clear code first
    bool endCode = true;        // the end code last
    bool clearWhenFull = true;  // false: go on with the full table (a deferred clear)
};

// LZW codes of a pixel stream (values below 2^minCodeSize), in stream order.
std::vector<std::uint16_t> lzwCodes(const std::vector<std::uint8_t>& pixels, std::uint8_t minCodeSize,
                                    const LzwOptions& options = {});

// Packs codes least significant bit first, each as wide as a decoder reads
// it at that point: minCodeSize + 1 bits after a clear, one bit more each
// time the table's next free code reaches 2^width (up to 12 bits). The first
// code after a clear adds no table entry.
GifBytes packCodes(const std::vector<std::uint16_t>& codes, std::uint8_t minCodeSize);

// Packs codes with explicit widths.
struct SizedCode {
    std::uint16_t code;
    std::uint8_t bits;
};
GifBytes packSizedCodes(const std::vector<SizedCode>& codes);

inline GifBytes lzwEncode(const std::vector<std::uint8_t>& pixels, std::uint8_t minCodeSize,
                          const LzwOptions& options = {}) {
    return packCodes(lzwCodes(pixels, minCodeSize, options), minCodeSize);
}

// Image rows (0 = top) in the order the file holds them.
std::vector<std::uint16_t> gifRowOrder(std::uint16_t height, bool interlaced);

// Pixels given top row first, reordered as the file holds them.
std::vector<std::uint8_t> gifStreamOrder(const std::vector<std::uint8_t>& pixels, std::uint16_t width,
                                         std::uint16_t height, bool interlaced);

// --- Blocks -----------------------------------------------------------------

class GifWriter {
public:
    // "GIF", the version, screen size, packed byte (global table flag and
    // size code when globalEntries is not 0), background and aspect.
    GifWriter& header(std::uint16_t screenWidth, std::uint16_t screenHeight, std::size_t globalEntries,
                      const std::string& version = "89a");
    GifWriter& colours(const std::vector<Rgb>& table);
    // "!", the label, the sub-blocks (each 1-255 bytes) and a zero length.
    GifWriter& extension(std::uint8_t label, const std::vector<GifBytes>& subBlocks);
    // ",", position, size, packed byte.
    GifWriter& descriptor(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                          std::size_t localEntries = 0, bool interlaced = false);
    // The minimum code size byte, the data cut into sub-blocks of at most
    // subBlockBytes, and (when `terminate`) the zero-length sub-block.
    GifWriter& imageData(std::uint8_t minCodeSize, const GifBytes& data, std::size_t subBlockBytes = 255,
                         bool terminate = true);
    GifWriter& raw(const GifBytes& bytes);
    GifWriter& trailer();

    const GifBytes& bytes() const { return bytes_; }

private:
    GifBytes bytes_;
};

// A whole one-image file from the tests' usual terms.
struct GifPicture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;  // top row first, the file's values
    std::vector<Rgb> globalTable;      // empty: none
    std::vector<Rgb> localTable;       // empty: none
    bool interlaced = false;
    std::uint8_t minCodeSize = 0;  // 0: from the largest table, at least 2
    LzwOptions lzw;
    std::string version = "89a";
    std::uint16_t screenWidth = 0;  // 0: the image's size
    std::uint16_t screenHeight = 0;
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::size_t subBlockBytes = 255;
};
GifBytes gifFile(const GifPicture& picture);

// A table of n colours, entry i = (i, 255 - i, (37 * i + 11) mod 256).
std::vector<Rgb> gifTestTable(std::size_t entries);

}  // namespace flipr::test

// Colour tables: the red, green and blue (0-255) of every colour number a
// picture's pixels hold. A picture's own table when its file has one (a GIF's
// global or local table, a PCX header palette or 256-colour trailer, a PIC
// palette record), otherwise the usual default for its depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "platform/types.h"

namespace flipr::player {

struct ColourTable {
    std::vector<std::uint8_t> rgb;  // 3 bytes per colour number, 2^bits entries, at most 256
    std::string source;             // what it was taken from, for listings

    std::size_t entries() const { return rgb.size() / 3; }
};

// Entries a table has for pictures of bitsPerPixel x planes bits: 2^bits,
// capped at 256 (deeper layouts are shown by the low 8 bits of each number).
std::size_t tableEntries(unsigned colourBits);

// 2 colours black and white; 4 the graphics adapter's cyan, magenta and
// white over black; up to 16 the standard 16-colour set; more the 256-entry
// table the picture readers start from.
ColourTable defaultColourTable(unsigned colourBits);

// The table of a picture just read from the open file (any position; it is
// moved). Takes the file's own 8-bit values where they are and agree with
// the palette the reader made, else that palette's 6-bit values.
ColourTable readColourTable(FileHandle file, const Picture& picture);

// `table` cut or filled (from the default) to the entries of `colourBits`.
ColourTable fitColourTable(const ColourTable& table, unsigned colourBits);

// Eight lower-case hex digits naming the table's colours.
std::string tableDigest(const ColourTable& table);

}  // namespace flipr::player

/*
 * Works out a picture's RGB colour table, with a text telling where the colours came from. It
 * starts from default colours for the picture's bit depth and overwrites them from the palette
 * block in near memory when file format, block type, block size and depth fit together. That block
 * holds 6-bit levels, so for GIF and PCX the file is read again for its 8-bit values, which count
 * only where they agree with the block. These reads move the file's position and do not put it
 * back.
 */
#include "player/colour_table.h"

#include <algorithm>
#include <cstdio>

#include "pictures/palette.h"
#include "platform/machine.h"
#include "player/picture_format.h"
#include "player/state.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"

namespace flipr::player {
namespace {

// The display adapter's 6-bit levels spread over 0-255.
std::uint8_t widen(std::uint8_t sixBits) {
    // Repeating the top two bits at the low end makes the levels reach both ends: 0 stays 0, 32
    // becomes 130 and 63 becomes 255, where a plain shift would stop at 252.
    const unsigned v = sixBits & 0x3F;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

bool readAt(FileHandle file, std::int32_t offset, SeekOrigin origin, std::uint8_t* out, std::uint16_t count) {
    if (seekFile(file, offset, origin) < 0) return false;
    return readSome(file, out, count) == count;
}

// The palette block the reader made: type byte, then the data.
struct PaletteBlock {
    std::uint8_t type = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // data bytes the block can hold
};

PaletteBlock paletteOf(const Picture& picture) {
    PaletteBlock block;
    // Without a palette the block keeps type 0, null data and size 0, so the callers' tests on
    // type, data and size turn it down.
    if (picture.palette == 0) return block;
    const std::uint8_t* bytes = nearBytes(picture.palette);
    // The pool's header in front of the block gives its size.
    const std::uint16_t size =
        nearRecord<NearBlockHeader>(static_cast<NearPtr>(picture.palette - sizeof(NearBlockHeader)))->size;
    block.type = bytes[0];
    block.data = bytes + 1;
    // One byte of the block is the type, so 769 bytes hold 768 of data; the test keeps a size of 0
    // from wrapping.
    block.size = size > 0 ? size - 1u : 0u;
    return block;
}

// Entries [first, first + count) from a block of 6-bit values, unless the
// file's own 8-bit values (`exact`, count * 3 bytes) agree with them.
void putColours(ColourTable& table, std::size_t first, const std::uint8_t* sixBit, std::size_t count,
                const std::uint8_t* exact = nullptr) {
    // Agreement is all or nothing: one differing value makes the whole range fall back to widened
    // levels. A file value of 131 agrees with level 32 (131 >> 2) and is kept as 131, where
    // widening would give 130.
    bool agree = exact != nullptr;
    for (std::size_t i = 0; agree && i < 3 * count; ++i) agree = (exact[i] >> 2) == sixBit[i];
    for (std::size_t i = 0; i < 3 * count && 3 * first + i < table.rgb.size(); ++i)
        table.rgb[3 * first + i] = agree ? exact[i] : widen(sixBit[i]);
}

// A GIF's table as its reader picks it: the local table if the first image
// has one, else the global one. Returns the entries found (0: none).
std::size_t gifTable(FileHandle file, std::uint8_t (&colours)[768]) {
    std::uint8_t header[13];
    if (!readAt(file, 0, SeekOrigin::Start, header, 13)) return 0;
    std::size_t entries = 0;
    if (header[10] & 0x80) {
        // The low three bits give 2 to 256 entries, so the largest table just fills the 768 bytes.
        entries = std::size_t{2} << (header[10] & 7);
        if (readSome(file, colours, static_cast<std::uint16_t>(3 * entries)) != static_cast<std::int32_t>(3 * entries))
            return 0;
    }
    // Walks the blocks up to the first image. Bytes that start neither an extension nor an image
    // are passed over, and when the file ends first, the global table's count stands.
    for (;;) {
        std::uint8_t byte = 0;
        if (readSome(file, &byte, 1) != 1) return entries;
        if (byte == '!') {
            std::uint8_t label = 0, length = 0;
            if (readSome(file, &label, 1) != 1) return entries;
            while (readSome(file, &length, 1) == 1 && length != 0)
                if (seekFile(file, length, SeekOrigin::Current) < 0) return entries;
            // A length left over here means that reading the next one failed, not that the closing
            // zero was reached.
            if (length != 0) return entries;
        } else if (byte == ',') {
            std::uint8_t descriptor[9];
            if (readSome(file, descriptor, 9) != 9) return entries;
            if (descriptor[8] & 0x80) {
                const std::size_t local = std::size_t{2} << (descriptor[8] & 7);
                // A local table overwrites the global one in the same buffer, so after a short
                // read neither can be relied on and the result is 0.
                if (readSome(file, colours, static_cast<std::uint16_t>(3 * local)) !=
                    static_cast<std::int32_t>(3 * local))
                    return 0;
                entries = local;
            }
            return entries;
        }
    }
}

}  // namespace

std::size_t tableEntries(unsigned colourBits) { return colourBits >= 8 ? 256 : std::size_t{1} << colourBits; }

ColourTable defaultColourTable(unsigned colourBits) {
    ColourTable table;
    const std::size_t entries = tableEntries(colourBits);
    table.rgb.assign(3 * entries, 0);
    if (colourBits == 1) {
        std::fill(table.rgb.begin() + 3, table.rgb.end(), 0xFF);
        table.source = "default black and white";
    } else if (colourBits == 2) {
        table.rgb = {0x00, 0x00, 0x00, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0xFF};
        table.source = "default 4 colours";
    } else {
        std::uint8_t levels[768];
        defaultPalette(levels);
        for (std::size_t i = 0; i < 3 * entries; ++i) table.rgb[i] = widen(levels[i]);
        table.source = colourBits <= 4 ? "default 16-colour set" : "default 256 colours";
    }
    return table;
}

ColourTable fitColourTable(const ColourTable& table, unsigned colourBits) {
    // A longer table is cut off and a shorter one keeps the defaults behind it: 16 colours fitted
    // to 8 bits leave entries 16-255 at their default values.
    ColourTable fitted = defaultColourTable(colourBits);
    std::copy_n(table.rgb.begin(), std::min(table.rgb.size(), fitted.rgb.size()), fitted.rgb.begin());
    fitted.source = table.source;
    return fitted;
}

ColourTable readColourTable(FileHandle file, const Picture& picture) {
    // Planes multiply the depth: 1 bit per pixel with lastPlane 3 gives 4 bits, hence 16 entries.
    const unsigned colourBits = unsigned{picture.bitsPerPixel} * (picture.lastPlane + 1u);
    ColourTable table = defaultColourTable(colourBits);
    const PaletteBlock block = paletteOf(picture);
    std::uint8_t first[12] = {};
    const std::int32_t got = seekFile(file, 0, SeekOrigin::Start) < 0 ? 0 : readSome(file, first, sizeof first);
    const PictureFormat format = detectFormat(first, got < 0 ? 0 : static_cast<std::size_t>(got));

    // The size and depth tests guard the fixed-length reads of the block below; a block that fails
    // them leaves the default table and its source text in place.
    if (format == PictureFormat::Gif && block.type == kPalette256 && block.size >= 768 && colourBits == 8) {
        std::uint8_t colours[768];
        const std::size_t entries = gifTable(file, colours);
        // The reader puts a table of n colours at the top, n..255 - and lifts
        // every pixel by 256 - n to match.
        putColours(table, 0, block.data, 256);
        if (entries != 0) {
            // Second pass over the top entries only, now with the file's values: a table of 16
            // colours goes to 240-255 and is compared with the block from byte 720 on.
            putColours(table, 256 - entries, block.data + 3 * (256 - entries), entries, colours);
            table.source = "GIF table of " + std::to_string(entries) + " colours" +
                           (entries < 256 ? " at " + std::to_string(256 - entries) + "-255" : "");
        } else {
            table.source = "GIF without a table: default 256 colours";
        }
    } else if (format == PictureFormat::Pcx && block.data != nullptr) {
        std::uint8_t header[64];
        const bool haveHeader = readAt(file, 0, SeekOrigin::Start, header, 64);
        if (block.type == kPalette16 && block.size >= 48 && colourBits == 4) {
            // Writers that leave the header palette empty mean the usual
            // colours, not sixteen times black.
            if (std::all_of(block.data, block.data + 48, [](std::uint8_t v) { return v == 0; })) {
                table.source = "PCX header palette empty: default 16-colour set";
            } else {
                // The 16 file colours are bytes 16-63 of the header, which is why 64 bytes are
                // read. If that read failed, the null pointer makes putColours widen the block's
                // levels.
                putColours(table, 0, block.data, 16, haveHeader ? header + 16 : nullptr);
                table.source = "PCX header palette";
            }
        } else if (block.type == kPalette256 && block.size >= 768 && colourBits == 8) {
            std::uint8_t trailer[769];
            // The trailer is one marker byte and 768 colour bytes at the very end of the file.
            // Picture data could hold the marker value there by chance, so the colours must match
            // the block as well.
            const bool haveTrailer = readAt(file, -769, SeekOrigin::End, trailer, 769) && trailer[0] == 0x0C;
            bool trailerAgrees = haveTrailer;
            for (std::size_t i = 0; trailerAgrees && i < 768; ++i)
                trailerAgrees = (trailer[1 + i] >> 2) == block.data[i];
            if (trailerAgrees) {
                putColours(table, 0, block.data, 256, trailer + 1);
                table.source = "PCX 256-colour trailer";
            } else {
                putColours(table, 0, block.data, 256);
                // The first 16 entries are written again so that the header's 8-bit values can
                // replace the widened ones; compared over all 256 there would be no file values
                // for the rest.
                putColours(table, 0, block.data, 16, haveHeader ? header + 16 : nullptr);
                table.source = "PCX header palette, default above 15";
            }
        }
    } else if (format == PictureFormat::Pic && block.data != nullptr) {
        if (block.type == kPalette256 && block.size >= 768 && colourBits == 8) {
            putColours(table, 0, block.data, 256);
            table.source = "PIC 256-colour palette";
        } else if (block.type == kPalette16 && block.size >= 48 && colourBits == 4) {
            putColours(table, 0, block.data, 16);
            table.source = "PIC 16-colour palette";
        }
    }
    return table;
}

std::string tableDigest(const ColourTable& table) {
    char text[9];
    // Eight hex digits and the closing null fill the nine bytes. Only the colours are hashed, so
    // tables that differ just in their source text get the same digest.
    std::snprintf(text, sizeof text, "%08x", fnv1a(table.rgb));
    return text;
}

}  // namespace flipr::player

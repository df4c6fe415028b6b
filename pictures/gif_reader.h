// The GIF reader's own parts: the palette offset that every colour table
// sets, the colour-table reader, the LZW image decoder and its one far work
// area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/work_areas.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/types.h"

namespace flipr {

// Added (mod 256) to every pixel the decoder stores. Set by every colour
// table read to 256 - entries, so a table of n entries sits at palette
// entries 256 - n to 255; kept for the whole run (0 at start). A file
// without any colour table is stored with the offset left by the last table
// read, so its pixels stay with the palette placement the sequence uses.
extern std::uint8_t paletteOffset;

constexpr std::uint16_t kLzwInputBytes = 8192;
constexpr std::uint16_t kLzwTableSize = 4096;
constexpr std::uint16_t kLzwWorkAreaBytes = model::kGifWorkAreaBytes;

// Decoder and placement state, kept in the work area with the tables.
// Fields marked "bytes only" are written and never read: the decoder keeps
// its own copies, and they exist so that the work area's bytes come out as
// the plain algorithm leaves them, since freed memory is observable
// (docs/architecture.md, "Freed memory is observable").
struct LzwState {
    // Input and codes.
    FileHandle file;
    std::uint16_t subBlockLeft;  // bytes of the current sub-block not yet read
    std::uint16_t readPosition;  // byte of the next code's first bit
    std::uint16_t inputEnd;      // buffer bytes that hold data read from the file
    std::uint16_t codeMask;
    std::uint16_t clearCode;
    std::uint16_t endCode;  // bytes only
    std::uint16_t firstFree;
    std::uint16_t nextFree;
    std::uint16_t limit;         // 2^codeSize; bytes only
    std::uint16_t previousCode;  // kNoLzwCode right after a clear; bytes only
    std::uint8_t moreSubBlocks;  // 0 once the zero-length sub-block was read
    std::uint8_t bitOffset;      // 0-7
    std::uint8_t codeSize;
    std::uint8_t minimumCodeSize;
    std::uint8_t firstChar;  // first pixel of the previous string, as stored; bytes only
    std::uint8_t offset;     // bytes only
    // Placement of the pixels.
    std::uint16_t rowLength;  // bytes per picture row
    std::uint16_t imageHeight;
    std::uint16_t imageRow;    // image row being filled (0 = top)
    std::uint16_t pixelsLeft;  // in the current row
    std::uint16_t passStep;    // image rows between the rows of this pass
    FarAddress destination;    // start of the current row
    FarAddress firstRow;       // where the image's top row goes
    std::uint8_t pass;         // 1-4 interlaced, 0 not interlaced
    std::uint8_t complete;     // every row written; later pixels are dropped; bytes only
    std::uint8_t reserved[6];  // bytes only
};

constexpr std::uint16_t kNoLzwCode = 0xFFFF;

// Laid over one far block of exactly kLzwWorkAreaBytes.
struct LzwWorkArea {
    // A window on the concatenated sub-block data; the 2 spare bytes take
    // the next length byte when a read ends exactly at the buffer's end.
    std::uint8_t input[kLzwInputBytes + 2];
    std::uint16_t prefix[kLzwTableSize];
    std::uint8_t suffix[kLzwTableSize];
    // One code's string, last pixel at the top. The decoder itself copies
    // strings from earlier output (in host memory) and fills this in when
    // it stops, with what stacking each string would have left here.
    std::uint8_t stack[kLzwTableSize];
    LzwState state;
};
static_assert(sizeof(LzwState) == 54);
static_assert(sizeof(LzwWorkArea) == kLzwWorkAreaBytes);
static_assert(offsetof(LzwWorkArea, prefix) % 2 == 0);

// Releases `palette` (clearing it), sets paletteOffset for a table of
// 2^(sizeCode + 1) entries and returns a new 769-byte palette block: type 4,
// the default palette, the file's colours >> 2 at the top entries. Returns 0
// when the table cannot be read.
NearPtr readGifColourTable(std::uint8_t sizeCode, FileHandle file, NearPtr& palette);

// Decodes the image data that follows the image descriptor into the
// picture's plane. Returns LoadReason::None, or why the data cannot be read
// soundly (a minimum code size outside 2-9 among them), or that the work
// area cannot be had.
LoadReason decodeGifImage(FileHandle file, Picture& picture, std::uint16_t width, std::uint16_t height, bool interlaced,
                          std::uint8_t offset);

}  // namespace flipr

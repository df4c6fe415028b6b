// The far blocks a picture reader takes beside the picture while it reads:
// the readers allocate exactly these, and `xav pictures` estimates a build's
// memory with them.
#pragma once

#include <cstdint>

#include "model/signatures.h"

namespace flipr::model {

// A far block is asked for in whole 16-byte paragraphs and carries one more
// paragraph of its own, the memory-control block in front of it.
constexpr std::uint32_t kParagraphBytes = 16;
constexpr std::uint64_t farBlockFootprint(std::uint64_t bytes) {
    return (bytes + kParagraphBytes - 1) / kParagraphBytes * kParagraphBytes + kParagraphBytes;
}

// The most bytes a block is asked for by byte count: (count + 15) / 16 then
// stays within 16 bits.
constexpr std::uint32_t kLargestFarBlockBytes = 65520;

// The GIF decoder's one work area: its input window, code tables, string
// stack and state record.
constexpr std::uint32_t kGifWorkAreaBytes = 24632;

// PCX: a line buffer of one scan line (every plane's part of it) with spare
// bytes for a run that ends past the line, and a read buffer of two scan
// lines. A run that starts inside the line writes at most 63 bytes, so it
// ends at most 62 bytes past it.
constexpr std::uint16_t kPcxLineSpare = 64;
constexpr std::uint32_t pcxLineBufferBytes(std::uint32_t scanLineBytes) { return scanLineBytes + kPcxLineSpare; }
constexpr std::uint32_t pcxReadBufferBytes(std::uint32_t scanLineBytes) { return 2 * scanLineBytes; }
// The longest scan line: the read buffer is one far block.
constexpr std::uint32_t kPcxLargestScanLine = kLargestFarBlockBytes / 2;

// PIC, clip and packed BSAVE data go through one buffer of a packed block,
// at most one far block; a BSAVE screen buffer holds the image's 16-bit size.
constexpr std::uint32_t kLargestScreenBufferBytes = 0xFFFF;

// What the reader of `format` takes beside the picture at most, as memory
// (every block with its control paragraph); `scanLineBytes` is a PCX
// picture's scan line, every plane's part of it.
std::uint64_t readerWorkFootprint(PictureFormat format, std::uint32_t scanLineBytes);

}  // namespace flipr::model

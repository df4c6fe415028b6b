// The PIC reader (files beginning with the word 0x1234).
//
//   offset 0   word  0x1234
//          2   word  width            4  word  height
//          6   word  x -> originX     8  word  y -> originY
//         10   byte  plane info: low nibble bits per pixel, high nibble planes - 1
//         11   byte  0xFF
//         12   byte  video mode letter (not used)
//         13   word  extra-information type (its low byte becomes the palette type)
//         15   word  extra-information length N
//         17   N     extra information: the palette block's data
//     17 + N   word  block count B; 0 = plane data stored plainly
//     19 + N         plane data: plain, or B packed blocks (pictures/pic_blocks.h)
//
// Plane data is plane 0's rows (bottom-up), then plane 1's, and so on. Plain
// data is read straight into the pixel block; packed data one block at a time
// through a far buffer of exactly the block's length.
#include "model/signatures.h"
#include "pictures/pic_blocks.h"
#include "pictures/readers.h"
#include "platform/little_endian.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"

namespace flipr {
namespace {

constexpr std::uint16_t kPicMagic = model::kPicMagic;
constexpr std::uint16_t kPlainChunk = 8192;

std::uint32_t roundUpToParagraph(std::uint32_t position) { return (position + 15u) & ~std::uint32_t{15}; }

struct PixelBlock {
    Paragraph handle;
    std::uint32_t bytes;       // every plane with its padding
    std::uint32_t planeBytes;  // rowBytes * height, the height taken unsigned
    unsigned planes;
};

PixelBlock pixelBlockOf(const Picture& picture) {
    const unsigned planes = picture.lastPlane + 1u;
    return PixelBlock{picture.pixels, std::uint32_t{picture.planeParagraphs} * planes * 16u,
                      std::uint32_t{rowBytes(picture)} * picture.height, planes};
}

bool readPlain(FileHandle handle, const PixelBlock& block) {
    std::uint32_t position = 0;
    for (unsigned plane = 0; plane < block.planes; ++plane) {
        for (std::uint32_t left = block.planeBytes; left > 0;) {
            const std::uint16_t chunk = left < kPlainChunk ? static_cast<std::uint16_t>(left) : kPlainChunk;
            if (readFar(handle, farAddressIn(block.handle, position), chunk) != 0) return false;
            position += chunk;
            left -= chunk;
        }
        position = roundUpToParagraph(position);
    }
    return true;
}

// Reads the blocks one after the other, each unpacked where the one before
// it ended; a block may not write past the pixel block.
LoadReason readPacked(FileHandle handle, const PixelBlock& pixels, std::uint16_t blockCount) {
    std::uint32_t position = 0;
    unsigned blocksRead = 0;
    for (unsigned plane = 0; plane < pixels.planes; ++plane) {
        // A block may run past the end of its plane; the next plane then
        // starts after the paragraph that holds the last byte written.
        std::int64_t left = pixels.planeBytes;
        while (left > 0) {
            if (blocksRead == blockCount) return LoadReason::TooFewBlocks;
            std::uint16_t declared = 0;
            const LoadReason reason = readPackedBlock(handle, farAddressIn(pixels.handle, position),
                                                      pixels.bytes - position, BlockMemory::Refuse, declared);
            if (reason != LoadReason::None) return reason;
            position += declared;
            ++blocksRead;
            left -= declared;
        }
        position = roundUpToParagraph(position);
    }
    return blocksRead == blockCount ? LoadReason::None : LoadReason::TooManyBlocks;
}

}  // namespace

Picture* readPic(FileHandle handle) {
    loadError = kLoadOk;
    ReaderHold hold;
    std::uint8_t head[10];
    if (readBytes(handle, head, sizeof head) != 0) return hold.fail(LoadReason::CutHeader);
    if (wordAt(head) != kPicMagic) return hold.fail(LoadReason::BadSignature);
    std::uint8_t planeInfo = 0;
    if (readBytes(handle, &planeInfo, 1) != 0) return hold.fail(LoadReason::CutHeader);
    std::uint8_t extra[6];
    if (readBytes(handle, extra, sizeof extra) != 0) return hold.fail(LoadReason::CutHeader);
    if (extra[0] != 0xFF) return hold.fail(LoadReason::BadSignature);

    const std::uint16_t extraLength = wordAt(extra + 4);
    if (extraLength != 0) {
        // The type byte and the N bytes; N = 65,535 makes a block that the
        // 16-bit allocator cannot even be asked for.
        if (extraLength != 0xFFFF) hold.palette = nearAlloc(static_cast<std::uint16_t>(extraLength + 1));
        if (hold.palette == 0) return hold.fail(LoadReason::NoMemoryForPalette);
        nearBytes(hold.palette)[0] = extra[2];
        if (readBytes(handle, nearBytes(hold.palette) + 1, extraLength) != 0)
            return hold.fail(LoadReason::CutExtraInformation);
    }

    std::uint16_t blockCount = 0;
    const std::uint16_t width = wordAt(head + 2);
    const std::uint16_t height = wordAt(head + 4);
    const std::uint8_t bitsPerPixel = planeInfo & 0x0F;
    const std::uint8_t lastPlane = planeInfo >> 4;
    if (!readWord(handle, blockCount)) return hold.fail(LoadReason::CutHeader);
    if (bitsPerPixel == 0) return hold.fail(LoadReason::ZeroBitsPerPixel);
    if (!pictureFits(width, height, bitsPerPixel, lastPlane)) return hold.fail(LoadReason::TooLarge);

    hold.picture = allocPicture(width, height, bitsPerPixel, lastPlane);
    hold.picture->originX = static_cast<std::int16_t>(wordAt(head + 6));
    hold.picture->originY = static_cast<std::int16_t>(wordAt(head + 8));
    hold.picture->palette = hold.palette;
    hold.palette = 0;

    const PixelBlock pixels = pixelBlockOf(*hold.picture);
    if (blockCount == 0) {
        if (!readPlain(handle, pixels)) return hold.fail(LoadReason::CutImageData);
    } else if (const LoadReason reason = readPacked(handle, pixels, blockCount); reason != LoadReason::None) {
        return hold.fail(reason);
    }
    return hold.done();
}

}  // namespace flipr

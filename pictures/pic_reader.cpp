// The PIC reader (files beginning with the word 0x1234) and the block
// unpacker that packed BSAVE screens share.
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
#include <cstring>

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

// Reads the next block into a buffer of its own length, unpacks it at
// `position` and advances that by the block's U. A block that is damaged,
// does not produce exactly the U bytes it declares, or would write past the
// pixel block makes the file invalid.
bool readBlock(FileHandle handle, const PixelBlock& pixels, std::uint32_t& position, std::uint16_t& declared) {
    std::uint8_t head[4];  // L and U
    if (readBytes(handle, head, sizeof head) != 0) return false;
    const std::uint16_t length = wordAt(head);
    declared = wordAt(head + 2);
    if (length < kBlockHeaderBytes || length > kFarBlockByteLimit) return false;
    if (declared > pixels.bytes - position) return false;

    Paragraph buffer = farAllocBytes(length);
    if (buffer == 0) {
        loadError = kLoadNoMemory;
        return false;
    }
    std::memcpy(farBytes(buffer), head, sizeof head);
    bool sound =
        readFar(handle, FarAddress{buffer, sizeof head}, static_cast<std::uint16_t>(length - sizeof head)) == 0;
    if (sound) {
        const BlockOutput output = unpackBlock(buffer, farAddressIn(pixels.handle, position), declared);
        sound = output.whole && output.written == declared;
    }
    farRelease(buffer);
    if (!sound) return false;
    position += declared;
    return true;
}

bool readPacked(FileHandle handle, const PixelBlock& pixels, std::uint16_t blockCount) {
    std::uint32_t position = 0;
    unsigned blocksRead = 0;
    for (unsigned plane = 0; plane < pixels.planes; ++plane) {
        // A block may run past the end of its plane; the next plane then
        // starts after the paragraph that holds the last byte written.
        std::int64_t left = pixels.planeBytes;
        while (left > 0) {
            if (blocksRead == blockCount) return false;  // more blocks needed than the file declares
            std::uint16_t declared = 0;
            if (!readBlock(handle, pixels, position, declared)) return false;
            ++blocksRead;
            left -= declared;
        }
        position = roundUpToParagraph(position);
    }
    return blocksRead == blockCount;
}

Picture* invalid() {
    loadError = kLoadInvalid;
    return nullptr;
}

}  // namespace

BlockOutput unpackBlock(Paragraph block, FarAddress destination, std::uint32_t limit) {
    const std::uint8_t* data = farBytes(block);
    const std::uint16_t end = wordAt(data);
    BlockOutput result{wordAt(data + 2), 0, false};
    if (end < kBlockHeaderBytes) return result;
    const std::uint8_t marker = data[4];
    std::uint8_t* out = farBytes(destination);

    std::uint32_t at = kBlockHeaderBytes;
    while (at < end) {
        const std::uint8_t byte = data[at++];
        if (byte != marker) {
            if (result.written == limit) return result;
            out[result.written++] = byte;
            continue;
        }
        // A run: count byte, the wide count when that is 0, then the value;
        // each must still lie inside the block.
        if (at >= end) return result;
        std::uint32_t count = data[at++];
        if (count == 0) {
            if (end - at < 2) return result;
            count = wordAt(data + at);
            at += 2;
        }
        if (at >= end) return result;
        const std::uint8_t value = data[at++];
        if (count > limit - result.written) return result;
        std::memset(out + result.written, value, count);
        result.written += count;
    }
    result.whole = true;
    return result;
}

Picture* readPic(FileHandle handle) {
    loadError = kLoadOk;
    std::uint8_t head[10];
    if (readBytes(handle, head, sizeof head) != 0 || wordAt(head) != kPicMagic) return invalid();
    std::uint8_t planeInfo = 0;
    if (readBytes(handle, &planeInfo, 1) != 0) return invalid();
    std::uint8_t extra[6];
    if (readBytes(handle, extra, sizeof extra) != 0 || extra[0] != 0xFF) return invalid();

    const std::uint16_t extraLength = wordAt(extra + 4);
    NearPtr palette = 0;
    if (extraLength != 0) {
        // The type byte and the N bytes; N = 65,535 makes a block that the
        // 16-bit allocator cannot even be asked for.
        if (extraLength != 0xFFFF) palette = nearAlloc(static_cast<std::uint16_t>(extraLength + 1));
        if (palette == 0) {
            loadError = kLoadNoMemory;
            return nullptr;
        }
        nearBytes(palette)[0] = extra[2];
        if (readBytes(handle, nearBytes(palette) + 1, extraLength) != 0) {
            nearRelease(palette);
            return invalid();
        }
    }

    std::uint16_t blockCount = 0;
    const std::uint16_t width = wordAt(head + 2);
    const std::uint16_t height = wordAt(head + 4);
    const std::uint8_t bitsPerPixel = planeInfo & 0x0F;
    const std::uint8_t lastPlane = planeInfo >> 4;
    if (!readWord(handle, blockCount) || bitsPerPixel == 0 || !pictureFits(width, height, bitsPerPixel, lastPlane)) {
        nearRelease(palette);
        return invalid();
    }

    Picture* picture = allocPicture(width, height, bitsPerPixel, lastPlane);
    picture->originX = static_cast<std::int16_t>(wordAt(head + 6));
    picture->originY = static_cast<std::int16_t>(wordAt(head + 8));
    picture->palette = palette;

    const PixelBlock pixels = pixelBlockOf(*picture);
    const bool read = blockCount == 0 ? readPlain(handle, pixels) : readPacked(handle, pixels, blockCount);
    if (!read) {
        if (loadError == kLoadOk) loadError = kLoadInvalid;
        freePicture(picture);
        return nullptr;
    }
    return picture;
}

}  // namespace flipr

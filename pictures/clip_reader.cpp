// The clip reader: the system's own raw picture format.
//
//   offset 0  word  total size, header included
//          2  word  width        4  word  height
//          6  word  x position   8  word  y position
//   unpacked: 10 byte mode (any value but 0xFF), 11 the planes as stored
//   packed:   10 byte 0xFF, 11 byte mode, 12 packed data (see unpackClip and
//             the item grammar in pictures/pic_blocks.h)
//
// The mode's low nibble is the bits per pixel, its high nibble the number of
// planes minus one. Each plane is rowBytes * height bytes, rows bottom-up.
#include "pictures/clip_reader.h"

#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/little_endian.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"

namespace flipr {
namespace {

constexpr std::uint8_t kPackedMark = 0xFF;
constexpr std::int32_t kUnpackedHeaderBytes = 11;
constexpr std::uint16_t kPackedHeaderBytes = 12;
constexpr std::uint8_t kMostBits = 8;

bool readPlanes(FileHandle handle, const Picture& picture, std::uint16_t planeBytes) {
    for (unsigned plane = 0; plane <= picture.lastPlane; ++plane) {
        const auto at = static_cast<Paragraph>(picture.pixels + plane * picture.planeParagraphs);
        if (readFar(handle, FarAddress{at, 0}, planeBytes) != 0) return false;
    }
    return true;
}

}  // namespace

Picture* readClip(FileHandle handle, const std::uint8_t header[12]) {
    ReaderHold hold;
    const std::uint16_t size = wordAt(header);
    const std::uint16_t width = wordAt(header + 2);
    const std::uint16_t height = wordAt(header + 4);
    if (size == 0) return hold.fail(LoadReason::ClipSize);
    if (width == 0 || height == 0) return hold.fail(LoadReason::EmptyImage);

    const bool packed = header[10] == kPackedMark;
    const std::uint8_t mode = packed ? header[11] : header[10];
    if (!packed) seekFile(handle, -1, SeekOrigin::Current);

    const auto bitsPerPixel = static_cast<std::uint8_t>(mode & 0x0F);
    const auto lastPlane = static_cast<std::uint8_t>(mode >> 4);
    const unsigned bits = (lastPlane + 1u) * bitsPerPixel;
    if (bits == 0) return hold.fail(LoadReason::ZeroBitsPerPixel);
    if (bits > kMostBits) return hold.fail(LoadReason::BitsPerPixel);

    // Planes are handled with 16-bit sizes: a clip whose plane would not fit
    // them is refused rather than read into a block of the wrong shape.
    if (!pictureFits(width, height, bitsPerPixel, lastPlane)) return hold.fail(LoadReason::TooLarge);
    const std::uint32_t planeSize = std::uint32_t{rowBytesOf(width, bitsPerPixel)} * height;
    if (planeSize > 0xFFFF) return hold.fail(LoadReason::TooLarge);
    const auto planeBytes = static_cast<std::uint16_t>(planeSize);

    if (packed) {
        // No room for even the marker, or more than one far buffer holds.
        if (size <= kPackedHeaderBytes || std::uint32_t{size} - kPackedHeaderBytes > kFarBlockByteLimit)
            return hold.fail(LoadReason::ClipSize);
    } else if (std::int32_t{size} - kUnpackedHeaderBytes != std::int32_t(planeSize * (lastPlane + 1u))) {
        return hold.fail(LoadReason::ClipSize);
    }

    hold.picture = allocPicture(width, height, bitsPerPixel, lastPlane);
    hold.picture->originX = static_cast<std::int16_t>(wordAt(header + 6));
    hold.picture->originY = static_cast<std::int16_t>(wordAt(header + 8));

    if (!packed) {
        if (!readPlanes(handle, *hold.picture, planeBytes)) return hold.fail(LoadReason::CutImageData);
        return hold.done();
    }
    const auto n = static_cast<std::uint16_t>(size - kPackedHeaderBytes);
    Paragraph& buffer = hold.buffers[0];
    buffer = farAllocBytesOrDie(n);
    if (readFar(handle, FarAddress{buffer, 0}, n) != 0) return hold.fail(LoadReason::CutImageData);
    // Data that ends before the last plane is full leaves rows the file never
    // gave: such a clip is damaged.
    if (!unpackClip(FarAddress{buffer, 0}, n, planeBytes, hold.picture->pixels, hold.picture->lastPlane))
        return hold.fail(LoadReason::PackedDataShort);
    return hold.done();
}

}  // namespace flipr

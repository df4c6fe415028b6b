// The clip reader: the system's own raw picture format.
//
//   offset 0  word  total size, header included
//          2  word  width        4  word  height
//          6  word  x position   8  word  y position
//   unpacked: 10 byte mode (any value but 0xFF), 11 the planes as stored
//   packed:   10 byte 0xFF, 11 byte mode, 12 packed data (see unpackClip)
//
// The mode's low nibble is the bits per pixel, its high nibble the number of
// planes minus one. Each plane is rowBytes * height bytes, rows bottom-up.
#include "pictures/clip_reader.h"

#include <cstring>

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

Picture* invalid(Picture* picture, Paragraph& buffer) {
    farRelease(buffer);
    freePicture(picture);
    loadError = kLoadInvalid;
    return nullptr;
}

bool readPlanes(FileHandle handle, const Picture& picture, std::uint16_t planeBytes) {
    for (unsigned plane = 0; plane <= picture.lastPlane; ++plane) {
        const auto at = static_cast<Paragraph>(picture.pixels + plane * picture.planeParagraphs);
        if (readFar(handle, FarAddress{at, 0}, planeBytes) != 0) return false;
    }
    return true;
}

}  // namespace

bool unpackClip(FarAddress data, std::uint16_t length, std::uint16_t planeBytes, Paragraph pixels,
                std::uint8_t lastPlane) {
    if (length == 0) return false;
    const std::uint8_t* in = farBytes(data);
    const std::uint8_t marker = in[0];
    const auto stride = static_cast<std::uint16_t>((std::uint32_t{planeBytes} + 15) / 16);
    std::uint32_t next = 1;  // next data byte
    unsigned planesLeft = lastPlane + 1u;
    Paragraph plane = pixels;
    std::uint8_t* out = farBytes(plane);
    std::uint32_t o = 0;  // position in the current plane

    // Moves on to the next plane once the current one is full; false when
    // that was the last one.
    auto planeDone = [&]() {
        if (o < planeBytes) return true;
        if (--planesLeft == 0) return false;
        plane = static_cast<Paragraph>(plane + stride);
        out = farBytes(plane);
        o = 0;
        return true;
    };
    if (planeBytes == 0) return true;

    while (true) {
        if (next >= length) return false;
        const std::uint8_t b = in[next++];
        if (b != marker) {
            out[o++] = b;
            if (!planeDone()) return true;
            continue;
        }
        if (next >= length) return false;
        std::uint32_t count = in[next++];
        if (count == 0) {
            if (length - next < 2) return false;
            count = wordAt(in + next);
            next += 2;
        }
        if (next >= length) return false;
        const std::uint8_t value = in[next++];
        while (count > 0) {
            const std::uint32_t piece = count < planeBytes - o ? count : planeBytes - o;
            std::memset(out + o, value, piece);
            o += piece;
            count -= piece;
            if (!planeDone()) return true;
        }
    }
}

Picture* readClip(FileHandle handle, const std::uint8_t header[12]) {
    Picture* picture = nullptr;
    Paragraph buffer = 0;
    const std::uint16_t size = wordAt(header);
    const std::uint16_t width = wordAt(header + 2);
    const std::uint16_t height = wordAt(header + 4);
    if (size == 0 || width == 0 || height == 0) return invalid(picture, buffer);

    const bool packed = header[10] == kPackedMark;
    const std::uint8_t mode = packed ? header[11] : header[10];
    if (!packed) seekFile(handle, -1, SeekOrigin::Current);

    const auto bitsPerPixel = static_cast<std::uint8_t>(mode & 0x0F);
    const auto lastPlane = static_cast<std::uint8_t>(mode >> 4);
    const unsigned bits = (lastPlane + 1u) * bitsPerPixel;
    if (bits == 0 || bits > kMostBits) return invalid(picture, buffer);

    // Planes are handled with 16-bit sizes: a clip whose plane would not fit
    // them is refused rather than read into a block of the wrong shape.
    if (!pictureFits(width, height, bitsPerPixel, lastPlane)) return invalid(picture, buffer);
    const std::uint32_t planeSize = std::uint32_t{rowBytesOf(width, bitsPerPixel)} * height;
    if (planeSize > 0xFFFF) return invalid(picture, buffer);
    const auto planeBytes = static_cast<std::uint16_t>(planeSize);

    if (packed) {
        // No room for even the marker, or more than one far buffer holds.
        if (size <= kPackedHeaderBytes || std::uint32_t{size} - kPackedHeaderBytes > kFarBlockByteLimit)
            return invalid(picture, buffer);
    } else if (std::int32_t{size} - kUnpackedHeaderBytes != std::int32_t(planeSize * (lastPlane + 1u))) {
        return invalid(picture, buffer);
    }

    picture = allocPicture(width, height, bitsPerPixel, lastPlane);
    picture->originX = static_cast<std::int16_t>(wordAt(header + 6));
    picture->originY = static_cast<std::int16_t>(wordAt(header + 8));

    if (!packed) {
        if (!readPlanes(handle, *picture, planeBytes)) return invalid(picture, buffer);
        return picture;
    }
    const auto n = static_cast<std::uint16_t>(size - kPackedHeaderBytes);
    buffer = farAllocBytesOrDie(n);
    if (readFar(handle, FarAddress{buffer, 0}, n) != 0) return invalid(picture, buffer);
    // Data that ends before the last plane is full leaves rows the file never
    // gave: such a clip is damaged.
    if (!unpackClip(FarAddress{buffer, 0}, n, planeBytes, picture->pixels, picture->lastPlane))
        return invalid(picture, buffer);
    farRelease(buffer);
    return picture;
}

}  // namespace flipr

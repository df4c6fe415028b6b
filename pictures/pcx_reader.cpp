// PCX reader (run-length encoding 1).
//
//   offset  size  field
//        0     1  manufacturer, 0x0A
//        1     1  version (judged by detection only)
//        2     1  encoding, 1
//        3     1  bits per pixel in one plane, 1-8
//        4     8  xmin, ymin, xmax, ymax: width = xmax - xmin + 1 (16 bits)
//       12     4  resolution (unused)
//       16    48  16 colours, red green blue 0-255
//       64     1  reserved
//       65     1  planes (0 counts as 1)
//       66     2  bytes per line: one plane's part of a scan line
//       68    60  unused
//      128        run-length data, scan lines top first; each line is
//                 planes x bytes per line bytes, plane 0's part first
//
// A byte with both top bits set is a run: its low 6 bits count (0-63) copies
// of the next byte; any other byte stands for itself. Runs may cross scan
// lines. 8-bit pictures may be followed by 0x0C and 768 palette bytes.
//
// All checks on the header sit in front of the first allocation, so the
// decoding loop needs no per-byte checks beyond the input length: the line
// buffer's spare bytes take the part of a run that crosses the line's end.
#include "pictures/pcx_reader.h"

#include <cstring>

#include "model/signatures.h"
#include "pictures/palette.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/little_endian.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"

namespace flipr {

namespace {

constexpr std::uint64_t kEightCopies = 0x0101010101010101ull;

// Decodes the item at `in` to `out`, moves `out` past it and returns the
// position after it. A run stores whole words, at least one, up to its count:
// no call, and at most 64 bytes from `out`; the bytes past its count are
// rewritten by the items after it or lie beyond `filled`. Literal or run is a
// branch: in pictures the two follow each other in patterns the processor
// foresees, while a form without the branch makes every item wait for the
// byte that says how long the one before it was, which measured slower.
inline const std::uint8_t* decodeItem(const std::uint8_t* in, std::uint8_t*& out) {
    const unsigned b = in[0];
    if (b < 0xC0) {
        *out++ = static_cast<std::uint8_t>(b);
        return in + 1;
    }
    const std::uint64_t eight = in[1] * kEightCopies;
    const unsigned count = b & 0x3Fu;
    std::memcpy(out, &eight, 8);
    if (count > 8)
        for (unsigned k = 8; k < count; k += 8) std::memcpy(out + k, &eight, 8);
    out += count;
    return in + 2;
}

}  // namespace

PcxLineResult decodePcxLine(const std::uint8_t* input, std::uint16_t available, std::uint8_t* line, std::uint16_t start,
                            std::uint16_t length) {
    const std::uint8_t* in = input;
    const std::uint8_t* const inputEnd = input + available;
    std::uint8_t* out = line + start;
    std::uint8_t* const lineEnd = line + length;
    // Each item starts below `length`, so what it stores ends inside the
    // spare bytes. While 8 input bytes are at hand, four items (at most 2
    // bytes each) need no test of the input between them.
    if (available >= 8) {
        const std::uint8_t* const lastFour = inputEnd - 8;
        while (out < lineEnd && in <= lastFour) {
            in = decodeItem(in, out);
            if (out >= lineEnd) break;
            in = decodeItem(in, out);
            if (out >= lineEnd) break;
            in = decodeItem(in, out);
            if (out >= lineEnd) break;
            in = decodeItem(in, out);
        }
    }
    while (out < lineEnd && inputEnd - in >= 2) in = decodeItem(in, out);
    // The last input byte: a literal, or a run whose value byte is not in the
    // input yet, which stays unread.
    if (out < lineEnd && in < inputEnd && *in < 0xC0) *out++ = *in++;
    return {static_cast<std::uint16_t>(in - input), static_cast<std::uint16_t>(out - line)};
}

namespace {

constexpr std::uint16_t kHeaderRead = 68;
constexpr std::int32_t kHeaderSkipped = 60;
constexpr std::uint8_t kManufacturer = model::kPcxManufacturer;
constexpr std::uint8_t kEncodingRle = model::kPcxEncodingRle;
constexpr std::uint8_t kTrailerMark = 0x0C;
constexpr std::uint16_t kPaletteBytes = 768;
constexpr std::uint16_t kHeaderPaletteBytes = 48;
// The read buffer of two scan lines is one far block.
constexpr std::uint32_t kLargestLine = model::kPcxLargestScanLine;

// The palette block for the picture's colour depth, or 0 when it has none.
NearPtr makePalette(const std::uint8_t* header, unsigned colourBits) {
    const std::uint8_t* colours = header + 16;
    if (colourBits == 4) {
        NearPtr block = nearAllocOrDie(1 + kHeaderPaletteBytes);
        std::uint8_t* p = nearBytes(block);
        p[0] = kPalette16;
        for (unsigned i = 0; i < kHeaderPaletteBytes; ++i) p[1 + i] = static_cast<std::uint8_t>(colours[i] >> 2);
        return block;
    }
    if (colourBits == 8) {
        NearPtr block = nearAllocOrDie(1 + kPaletteBytes);
        std::uint8_t* p = nearBytes(block);
        p[0] = kPalette256;
        defaultPalette(p + 1);
        for (unsigned i = 0; i < kHeaderPaletteBytes; ++i) p[1 + i] = static_cast<std::uint8_t>(colours[i] >> 2);
        return block;
    }
    return 0;
}

// Reads the 0x0C palette that may follow the image data of an 8-bit
// picture; the file stands right after the last byte decoded. Returns false
// when the file turns out invalid.
bool readTrailer(FileHandle handle, NearPtr palette) {
    std::uint8_t mark = 0;
    const std::int32_t got = readSome(handle, &mark, 1);
    if (got < 0) return false;
    if (got == 0) return true;  // the file ends with the image data
    if (mark != kTrailerMark) {
        seekFile(handle, -1, SeekOrigin::Current);
        return true;
    }
    std::uint8_t* colours = nearBytes(palette) + 1;
    if (readBytes(handle, colours, kPaletteBytes) != 0) return false;
    for (unsigned i = 0; i < kPaletteBytes; ++i) colours[i] = static_cast<std::uint8_t>(colours[i] >> 2);
    return true;
}

}  // namespace

Picture* readPcx(FileHandle handle) {
    loadError = kLoadOk;
    ReaderHold work;
    std::uint8_t header[kHeaderRead];
    if (readBytes(handle, header, kHeaderRead) != 0) return refuse(LoadReason::CutHeader);
    if (header[0] != kManufacturer || header[2] != kEncodingRle) return refuse(LoadReason::BadSignature);

    const std::uint8_t bitsPerPixel = header[3];
    const std::uint8_t planes = header[65] == 0 ? 1 : header[65];
    const std::uint16_t xmin = wordAt(header + 4);
    const std::uint16_t ymin = wordAt(header + 6);
    const std::uint16_t xmax = wordAt(header + 8);
    const std::uint16_t ymax = wordAt(header + 10);
    const auto width = static_cast<std::uint16_t>(xmax - xmin + 1);
    const auto height = static_cast<std::uint16_t>(ymax - ymin + 1);
    const std::uint16_t bytesPerLine = wordAt(header + 66);

    // A damaged header must not reach the allocators or the decoder: a depth
    // outside 1-8, a limit below its minimum (the size would wrap to 0 or to
    // tens of thousands and end the program as a memory overflow), a picture
    // whose 16-bit sizes would wrap, lines shorter than a row of pixels, or
    // scan lines too long for the two-line read buffer.
    if (bitsPerPixel == 0) return refuse(LoadReason::ZeroBitsPerPixel);
    if (bitsPerPixel > 8) return refuse(LoadReason::BitsPerPixel);
    if (xmax < xmin || ymax < ymin || width == 0 || height == 0) return refuse(LoadReason::Limits);
    const auto lastPlane = static_cast<std::uint8_t>(planes - 1);
    if (!pictureFits(width, height, bitsPerPixel, lastPlane)) return refuse(LoadReason::TooLarge);
    const std::uint16_t pictureRowBytes = rowBytesOf(width, bitsPerPixel);
    if (bytesPerLine < pictureRowBytes) return refuse(LoadReason::LineBelowRow);
    // One decoded scan line: every plane's part of it.
    const std::uint32_t scanLineLength = std::uint32_t{planes} * bytesPerLine;
    if (scanLineLength == 0 || scanLineLength > kLargestLine) return refuse(LoadReason::LineTooLong);
    const auto scanLineBytes = static_cast<std::uint16_t>(scanLineLength);

    const NearPtr palette = makePalette(header, unsigned{bitsPerPixel} * planes);
    work.picture = allocPicture(width, height, bitsPerPixel, lastPlane);
    work.picture->palette = palette;
    Paragraph& lineBuffer = work.buffers[0];
    Paragraph& readBuffer = work.buffers[1];
    lineBuffer = farAllocBytesOrDie(model::pcxLineBufferBytes(scanLineBytes));
    readBuffer = farAllocBytesOrDie(model::pcxReadBufferBytes(scanLineBytes));

    if (seekFile(handle, kHeaderSkipped, SeekOrigin::Current) < 0) return work.fail(LoadReason::CutHeader);

    std::uint8_t* const line = farBytes(lineBuffer);
    std::uint8_t* const input = farBytes(readBuffer);
    const Picture& picture = *work.picture;
    const std::uint32_t pixelStart = std::uint32_t{picture.pixels} * 16;
    const auto readRoom = static_cast<std::uint16_t>(model::pcxReadBufferBytes(scanLineBytes));
    // Raw bytes read but not decoded yet lie at [next, next + carried).
    std::uint16_t next = 0;
    std::uint16_t carried = 0;
    std::uint16_t overflow = 0;

    for (std::uint16_t scanLine = 0; scanLine < height; ++scanLine) {
        // Take items from the raw bytes at hand until the line is whole; when
        // they run out, move the rest (at most a run byte) to the front and
        // fill the buffer up to two lines. One read thus serves several
        // compressed lines, and a line padded with empty runs beyond two
        // lines of raw data still decodes. A file that ends first is
        // refused: its remaining rows cannot be decoded.
        std::uint16_t filled = overflow;
        while (filled < scanLineBytes) {
            const PcxLineResult r = decodePcxLine(input + next, carried, line, filled, scanLineBytes);
            filled = r.filled;
            next = static_cast<std::uint16_t>(next + r.consumed);
            carried = static_cast<std::uint16_t>(carried - r.consumed);
            if (filled >= scanLineBytes) break;
            std::memmove(input, input + next, carried);
            next = 0;
            const auto room = static_cast<std::uint16_t>(readRoom - carried);
            const std::int32_t got = readSomeFar(handle, splitLinear(std::uint32_t{readBuffer} * 16 + carried), room);
            if (got <= 0) return work.fail(LoadReason::CutImageData);
            carried = static_cast<std::uint16_t>(carried + got);
        }
        overflow = static_cast<std::uint16_t>(filled - scanLineBytes);

        const std::uint16_t row = static_cast<std::uint16_t>(height - 1 - scanLine);
        const FarAddress rowStart = splitLinear(pixelStart + std::uint32_t{row} * pictureRowBytes);
        for (unsigned p = 0; p < planes; ++p) {
            const auto planeStart = static_cast<Paragraph>(rowStart.paragraph + p * picture.planeParagraphs);
            std::memcpy(farBytes(planeStart, rowStart.offset), line + p * bytesPerLine, pictureRowBytes);
        }
        // The part of a run past the line's end begins the next line.
        if (overflow != 0) std::memmove(line, line + scanLineBytes, overflow);
    }

    if (unsigned{bitsPerPixel} * planes == 8) {
        if (seekFile(handle, -std::int32_t{carried}, SeekOrigin::Current) < 0) return work.fail(LoadReason::CutPalette);
        if (!readTrailer(handle, palette)) return work.fail(LoadReason::CutPalette);
    }
    return work.done();
}

}  // namespace flipr

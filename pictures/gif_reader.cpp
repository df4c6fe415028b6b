// The GIF reader: the first image of a GIF file (87a and 89a alike) as an
// 8-bit, one-plane picture with a 256-entry palette.
//
//   header        "GIF", 3 version bytes (not examined), screen width and
//                 height (not used), packed byte: bit 7 global table,
//                 bits 0-2 table size code s; background, aspect (not used)
//   colour table  3 * 2^(s+1) bytes of red, green, blue
//   "!" label     data sub-blocks up to a zero length: skipped
//   ","           left, top (not used), width, height, packed byte: bit 7
//                 local table, bit 6 interlaced, bits 0-2 size code
//   image data    LZW minimum code size, data sub-blocks, zero length
//   any other byte before the "," is skipped
//
// A table of n entries goes to the top of the palette (entries 256 - n to
// 255) over the default palette, and every pixel is raised by 256 - n.
//
// The decoder keeps its input window, tables, string stack and state in one
// far work area (LzwWorkArea). Its rules for damaged streams:
// - the first code, and the first after a clear, has no previous string: a
//   literal starts a string, a clear is just another clear, the end code
//   ends, and a table code (nothing is in the table yet) makes the data
//   invalid, as does any code above the next free one;
// - once the table holds 4,096 entries no more are added and the code size
//   stays at 12 bits until a clear code comes;
// - codes are taken only from bytes read from the file; when the last
//   sub-block is used up without an end code the image is accepted only if
//   every row was written;
// - every table entry's prefix is a smaller code, so a string is never
//   longer than the table and fits the 4,096-byte stack.
#include "pictures/gif_reader.h"

#include <cstring>

#include "pictures/palette.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"

namespace flipr {

std::uint8_t paletteOffset = 0;

void resetGifReader() { paletteOffset = 0; }

namespace {

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint16_t kPaletteBlockBytes = 1 + 768;
constexpr std::uint16_t kLargestCode = kLzwTableSize - 1;
constexpr std::uint8_t kLargestCodeSize = 12;
// The input is refilled once the read position reaches this byte.
constexpr std::uint16_t kRefillUnread = 4;

constexpr std::uint16_t kDecodeOk = 0;
constexpr std::uint16_t kDecodeInvalid = 1;
constexpr std::uint16_t kDecodeNoMemory = 3;

std::uint16_t wordAt(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

FarAddress addressIn(Paragraph block, std::uint32_t position) {
    const FarAddress split = splitLinear(position);
    return FarAddress{static_cast<Paragraph>(block + split.paragraph), split.offset};
}

// Skips an extension after its "!": the label byte, then sub-blocks up to a
// zero length byte, each by moving the file position.
bool skipExtension(FileHandle file) {
    std::uint8_t byte = 0;
    if (readBytes(file, &byte, 1) != 0) return false;  // label
    for (;;) {
        if (readBytes(file, &byte, 1) != 0) return false;
        if (byte == 0) return true;
        if (seekFile(file, byte, 1) < 0) return false;
    }
}

// --- Input ------------------------------------------------------------------

// Fills the input window from the sub-blocks: whole sub-blocks while they
// fit, each read together with the next one's length byte, then as much of
// the current one as fills the window. Unread bytes move to the front first.
bool refillInput(LzwWorkArea& area, Paragraph areaHandle) {
    LzwState& s = area.state;
    const std::uint16_t unread = static_cast<std::uint16_t>(s.inputEnd - s.readPosition);
    std::memmove(area.input, area.input + s.readPosition, unread);
    std::uint16_t fill = unread;
    for (;;) {
        const std::uint16_t room = static_cast<std::uint16_t>(kLzwInputBytes - fill);
        if (s.subBlockLeft <= room) {
            // The length byte lands at most on the first spare byte.
            const std::uint16_t count = static_cast<std::uint16_t>(s.subBlockLeft + 1);
            if (readFar(s.file, addressIn(areaHandle, fill), count) != 0) return false;
            fill = static_cast<std::uint16_t>(fill + s.subBlockLeft);
            s.subBlockLeft = area.input[fill];
            if (s.subBlockLeft == 0) {
                s.moreSubBlocks = 0;
                break;
            }
        } else {
            if (room > 0 && readFar(s.file, addressIn(areaHandle, fill), room) != 0) return false;
            s.subBlockLeft = static_cast<std::uint16_t>(s.subBlockLeft - room);
            fill = kLzwInputBytes;
            break;
        }
    }
    s.inputEnd = fill;
    s.readPosition = 0;
    return true;
}

// Below this read position a whole code can be taken from the window
// without a refill and without passing the data read from the file.
std::uint16_t fastLimit(const LzwState& s) {
    if (s.moreSubBlocks) return s.inputEnd > kRefillUnread ? static_cast<std::uint16_t>(s.inputEnd - kRefillUnread) : 0;
    // Three bytes hold any code (bit offset 7 + 12 bits).
    return s.inputEnd > 2 ? static_cast<std::uint16_t>(s.inputEnd - 2) : 0;
}

constexpr std::int32_t kReadFailed = -1;
constexpr std::int32_t kDataEnded = -2;

// The careful way to the next code: refills the window when due, and takes
// the code only from bytes that came from the file.
std::int32_t slowCode(LzwWorkArea& area, Paragraph areaHandle, std::uint16_t& position, std::uint8_t& bitOffset,
                      std::uint8_t codeSize, std::uint16_t mask, std::uint16_t& limit) {
    LzwState& s = area.state;
    if (s.moreSubBlocks && s.inputEnd - position <= kRefillUnread) {
        s.readPosition = position;
        if (!refillInput(area, areaHandle)) return kReadFailed;
        position = 0;
    }
    limit = fastLimit(s);
    const std::uint32_t endBit = std::uint32_t{position} * 8 + bitOffset + codeSize;
    if (endBit > std::uint32_t{s.inputEnd} * 8) return kDataEnded;
    std::uint32_t window = 0;
    for (unsigned i = 0; i < 4 && position + i < s.inputEnd; ++i) window |= std::uint32_t{area.input[position + i]} << (8 * i);
    const std::uint32_t code = (window >> bitOffset) & mask;
    const unsigned bits = bitOffset + codeSize;
    position = static_cast<std::uint16_t>(position + (bits >> 3));
    bitOffset = static_cast<std::uint8_t>(bits & 7);
    return static_cast<std::int32_t>(code);
}

// --- Placement --------------------------------------------------------------

struct Pass {
    std::uint16_t start;
    std::uint16_t step;
};
// Index 0: not interlaced; 1-4: the four interlace passes.
constexpr Pass kPasses[5] = {{0, 1}, {0, 8}, {4, 8}, {2, 4}, {1, 2}};

// Moves to the start of the next image row in the current order; marks the
// image complete after its last row. Returns the row's first byte or null.
std::uint8_t* nextRow(LzwState& s, Paragraph pixels) {
    std::uint32_t row = std::uint32_t{s.imageRow} + s.passStep;
    if (row >= s.imageHeight) {
        row = s.imageHeight;
        while (s.pass != 0 && s.pass < 4) {
            ++s.pass;
            if (kPasses[s.pass].start < s.imageHeight) {
                row = kPasses[s.pass].start;
                s.passStep = kPasses[s.pass].step;
                break;
            }
        }
        if (row >= s.imageHeight) {
            s.complete = 1;
            s.pixelsLeft = 0;
            return nullptr;
        }
    }
    s.imageRow = static_cast<std::uint16_t>(row);
    // The image's top row is the picture's last row.
    const std::uint32_t linear = std::uint32_t{s.imageHeight - 1u - row} * s.rowLength;
    s.destination = addressIn(pixels, linear);
    s.pixelsLeft = s.rowLength;
    return farBytes(pixels) + linear;
}

// Stores a string that does not fit in what is left of the current row
// (or any string once the image is complete, when it is dropped).
void storeAcrossRows(LzwState& s, Paragraph pixels, std::uint8_t*& out, unsigned& left, const std::uint8_t* string,
                     unsigned length) {
    while (length > 0 && !s.complete) {
        const unsigned take = length < left ? length : left;
        std::memcpy(out, string, take);
        out += take;
        left -= take;
        string += take;
        length -= take;
        if (left == 0) {
            out = nextRow(s, pixels);
            left = s.pixelsLeft;
        }
    }
}

// --- Decoder ----------------------------------------------------------------

// Decodes codes until the end code. The hot state lives in locals; the
// work area's record is brought up to date whenever the window is refilled
// and when decoding stops.
std::uint16_t runDecoder(LzwWorkArea& area, Paragraph areaHandle, Paragraph pixels) {
    LzwState& s = area.state;
    const std::uint8_t* const input = area.input;
    std::uint16_t* const prefix = area.prefix;
    std::uint8_t* const suffix = area.suffix;
    std::uint8_t* const stackEnd = area.stack + kLzwTableSize;

    const unsigned clearCode = s.clearCode;
    const unsigned firstFree = s.firstFree;
    const std::uint8_t offset = s.offset;
    std::uint16_t position = s.readPosition;
    std::uint8_t bitOffset = s.bitOffset;
    std::uint8_t codeSize = s.codeSize;
    std::uint16_t mask = s.codeMask;
    unsigned nextFree = s.nextFree;
    unsigned limitCode = s.limit;
    unsigned previous = s.previousCode;
    std::uint8_t firstChar = s.firstChar;
    std::uint16_t fastEnd = fastLimit(s);

    std::uint8_t* out = farBytes(s.destination);
    unsigned left = s.pixelsLeft;

    auto finish = [&](std::uint16_t result) {
        s.readPosition = position;
        s.bitOffset = bitOffset;
        s.codeSize = codeSize;
        s.codeMask = mask;
        s.nextFree = static_cast<std::uint16_t>(nextFree);
        s.limit = static_cast<std::uint16_t>(limitCode);
        s.previousCode = static_cast<std::uint16_t>(previous);
        s.firstChar = firstChar;
        s.pixelsLeft = static_cast<std::uint16_t>(left);
        return result;
    };
    auto addEntry = [&](unsigned prefixCode, std::uint8_t last) {
        if (nextFree < kLzwTableSize) {
            prefix[nextFree] = static_cast<std::uint16_t>(prefixCode);
            suffix[nextFree] = last;
            ++nextFree;
            if (nextFree == limitCode && codeSize < kLargestCodeSize) {
                ++codeSize;
                limitCode <<= 1;
                mask = static_cast<std::uint16_t>(limitCode - 1);
            }
        }
    };

    for (;;) {
        unsigned code;
        if (position < fastEnd) {
            std::uint32_t window;
            std::memcpy(&window, input + position, 4);
            code = (window >> bitOffset) & mask;
            const unsigned bits = bitOffset + codeSize;
            position = static_cast<std::uint16_t>(position + (bits >> 3));
            bitOffset = static_cast<std::uint8_t>(bits & 7);
        } else {
            const std::int32_t taken = slowCode(area, areaHandle, position, bitOffset, codeSize, mask, fastEnd);
            if (taken == kReadFailed) return finish(kDecodeInvalid);
            if (taken == kDataEnded) return finish(s.complete ? kDecodeOk : kDecodeInvalid);
            code = static_cast<unsigned>(taken);
        }

        if (code < clearCode) {
            // A literal: one pixel; pixel values above 255 keep their low bits.
            const std::uint8_t pixel = static_cast<std::uint8_t>(code + offset);
            if (left > 1) {
                *out++ = pixel;
                --left;
            } else {
                storeAcrossRows(s, pixels, out, left, &pixel, 1);
            }
            if (previous != kNoLzwCode) addEntry(previous, pixel);
            previous = code;
            firstChar = pixel;
            continue;
        }
        if (code >= firstFree) {
            std::uint8_t* top = stackEnd;
            unsigned walk;
            if (code < nextFree) {
                walk = code;
            } else if (code == nextFree && previous != kNoLzwCode) {
                // Not in the table yet: the previous string plus its own first pixel.
                *--top = firstChar;
                walk = previous;
            } else {
                return finish(kDecodeInvalid);
            }
            while (walk >= firstFree) {
                *--top = suffix[walk];
                walk = prefix[walk];
            }
            const std::uint8_t first = static_cast<std::uint8_t>(walk + offset);
            *--top = first;
            const unsigned length = static_cast<unsigned>(stackEnd - top);
            if (length < left) {
                std::memcpy(out, top, length);
                out += length;
                left -= length;
            } else {
                storeAcrossRows(s, pixels, out, left, top, length);
            }
            addEntry(previous, first);
            previous = code;
            firstChar = first;
            continue;
        }
        if (code == clearCode) {
            codeSize = static_cast<std::uint8_t>(s.minimumCodeSize + 1);
            limitCode = 1u << codeSize;
            mask = static_cast<std::uint16_t>(limitCode - 1);
            nextFree = firstFree;
            previous = kNoLzwCode;
            continue;
        }
        return finish(kDecodeOk);  // the end code
    }
}

}  // namespace

NearPtr readGifColourTable(std::uint8_t sizeCode, FileHandle file, NearPtr& palette) {
    nearRelease(palette);
    const std::uint16_t entries = static_cast<std::uint16_t>(2u << (sizeCode & 7));
    paletteOffset = static_cast<std::uint8_t>(256 - entries);
    NearPtr block = nearAllocOrDie(kPaletteBlockBytes);
    std::uint8_t* bytes = nearBytes(block);
    bytes[0] = kPalette256;
    defaultPalette(bytes + 1);
    std::uint8_t* colours = bytes + 1 + 3 * paletteOffset;
    const std::uint16_t count = static_cast<std::uint16_t>(3 * entries);
    if (readBytes(file, colours, count) != 0) {
        nearRelease(block);
        return 0;
    }
    for (std::uint16_t i = 0; i < count; ++i) colours[i] = static_cast<std::uint8_t>(colours[i] >> 2);
    return block;
}

std::uint16_t decodeGifImage(FileHandle file, Picture& picture, std::uint16_t width, std::uint16_t height,
                             bool interlaced, std::uint8_t offset) {
    Paragraph areaHandle = farAllocBytes(kLzwWorkAreaBytes);
    if (areaHandle == 0) return kDecodeNoMemory;
    auto& area = *reinterpret_cast<LzwWorkArea*>(farBytes(areaHandle));
    LzwState& s = area.state;
    s = LzwState{};
    s.file = file;
    s.offset = offset;

    s.rowLength = width;
    s.imageHeight = height;
    s.pass = interlaced ? 1 : 0;
    s.passStep = kPasses[s.pass].step;
    s.imageRow = 0;
    s.firstRow = addressIn(picture.pixels, std::uint32_t{height - 1u} * width);
    s.destination = s.firstRow;
    s.pixelsLeft = width;

    std::uint8_t minimum = 0;
    if (readBytes(file, &minimum, 1) != 0 || minimum < 2 || minimum > 9) {
        farRelease(areaHandle);
        return kDecodeInvalid;
    }
    s.minimumCodeSize = minimum;
    s.clearCode = static_cast<std::uint16_t>(1u << minimum);
    s.endCode = static_cast<std::uint16_t>(s.clearCode + 1);
    s.firstFree = static_cast<std::uint16_t>(s.clearCode + 2);
    s.nextFree = s.firstFree;
    s.codeSize = static_cast<std::uint8_t>(minimum + 1);
    s.limit = static_cast<std::uint16_t>(1u << s.codeSize);
    s.codeMask = static_cast<std::uint16_t>(s.limit - 1);
    s.previousCode = kNoLzwCode;
    s.bitOffset = 0;
    s.readPosition = 0;
    s.inputEnd = 0;
    s.subBlockLeft = 0;
    s.moreSubBlocks = 1;

    const std::uint16_t result = runDecoder(area, areaHandle, picture.pixels);
    farRelease(areaHandle);
    return result;
}

Picture* readGif(FileHandle file) {
    loadError = kLoadOk;
    NearPtr palette = 0;
    auto fail = [&palette]() -> Picture* {
        nearRelease(palette);
        loadError = kLoadInvalid;
        return nullptr;
    };

    std::uint8_t header[13];
    if (readBytes(file, header, sizeof header) != 0) return fail();
    if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F') return fail();
    if (header[10] & 0x80) {
        palette = readGifColourTable(static_cast<std::uint8_t>(header[10] & 7), file, palette);
        if (palette == 0) return fail();
    }

    for (;;) {
        std::uint8_t byte = 0;
        if (readBytes(file, &byte, 1) != 0) return fail();
        if (byte == kImageSeparator) break;
        if (byte == kExtensionIntroducer && !skipExtension(file)) return fail();
    }

    std::uint8_t descriptor[9];
    if (readBytes(file, descriptor, sizeof descriptor) != 0) return fail();
    const std::uint16_t width = wordAt(descriptor + 4);
    const std::uint16_t height = wordAt(descriptor + 6);
    const std::uint8_t packed = descriptor[8];
    if (packed & 0x80) {
        palette = readGifColourTable(static_cast<std::uint8_t>(packed & 7), file, palette);
        if (palette == 0) return fail();
    }
    // An empty image, or one whose rows or block would outgrow the 16-bit
    // sizes, cannot be held.
    if (width == 0 || height == 0 || !pictureFits(width, height, 8, 0)) return fail();

    Picture* picture = allocPicture(width, height, 8, 0);
    picture->palette = palette;
    palette = 0;
    const std::uint16_t result = decodeGifImage(file, *picture, width, height, (packed & 0x40) != 0, paletteOffset);
    if (result != kDecodeOk) {
        loadError = result;
        freePicture(picture);
        return nullptr;
    }
    return picture;
}

}  // namespace flipr

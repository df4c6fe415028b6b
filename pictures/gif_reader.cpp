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
//
// Speed: a root code is made its own prefix, so the last four pixels of any
// string come from four table look-ups without a branch on its length;
// longer strings are walked four pixels at a time into words on the stack.
// Strings are stored straight into the row, and only pixels of the string
// are written. The palette offset is added once, to the roots, so strings
// are copied as they are. Pixels gathered into a word keep the earliest in
// the low byte, and the word is stored with memcpy: that puts it first only
// on a little-endian host, which platform/types.h asserts.
#include "pictures/gif_reader.h"

#include <cstring>

#include "pictures/palette.h"
#include "pictures/readers.h"
#include "platform/little_endian.h"
#include "platform/machine.h"
#include "platform/types.h"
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
constexpr std::uint8_t kLargestCodeSize = 12;
// The window is refilled when no more than this many of its bytes are
// unread (read position at or past byte 8,188), while sub-blocks follow.
constexpr std::uint16_t kRefillUnread = 4;

constexpr std::uint16_t kDecodeOk = 0;
constexpr std::uint16_t kDecodeInvalid = 1;
constexpr std::uint16_t kDecodeNoMemory = 3;

// Skips an extension after its "!": the label byte, then sub-blocks up to a
// zero length byte, each by moving the file position.
bool skipExtension(FileHandle file) {
    std::uint8_t byte = 0;
    if (readBytes(file, &byte, 1) != 0) return false;  // label
    for (;;) {
        if (readBytes(file, &byte, 1) != 0) return false;
        if (byte == 0) return true;
        if (seekFile(file, byte, SeekOrigin::Current) < 0) return false;
    }
}

// --- Input ------------------------------------------------------------------

// Fills the input window from the sub-blocks: the unread bytes move to the
// front, then whole sub-blocks follow while they fit, each read together
// with the next one's length byte (which the next read overwrites), then as
// much of the current one as fills the window. A read that comes up short
// fails the refill.
bool refillInput(LzwWorkArea& area, Paragraph areaHandle) {
    LzwState& s = area.state;
    const unsigned unread = s.inputEnd - s.readPosition;
    std::memmove(area.input, area.input + s.readPosition, unread);
    unsigned fill = unread;
    for (;;) {
        const unsigned room = kLzwInputBytes - fill;
        if (s.subBlockLeft <= room) {
            // The length byte lands at most on the first spare byte.
            const unsigned count = s.subBlockLeft + 1u;
            if (readFar(s.file, farAddressIn(areaHandle, fill), static_cast<std::uint16_t>(count)) != 0) return false;
            fill += s.subBlockLeft;
            s.subBlockLeft = area.input[fill];
            if (s.subBlockLeft == 0) {
                s.moreSubBlocks = 0;
                break;
            }
        } else {
            if (room > 0 && readFar(s.file, farAddressIn(areaHandle, fill), static_cast<std::uint16_t>(room)) != 0)
                return false;
            s.subBlockLeft = static_cast<std::uint16_t>(s.subBlockLeft - room);
            fill = kLzwInputBytes;
            break;
        }
    }
    s.inputEnd = static_cast<std::uint16_t>(fill);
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
// the code only from bytes that came from the file. Reads and advances the
// record's read position and bit offset.
std::int32_t slowCode(LzwWorkArea& area, Paragraph areaHandle, std::uint8_t codeSize, std::uint16_t mask) {
    LzwState& s = area.state;
    if (s.moreSubBlocks && s.inputEnd - s.readPosition <= kRefillUnread) {
        if (!refillInput(area, areaHandle)) return kReadFailed;
    }
    const unsigned position = s.readPosition;
    const std::uint32_t endBit = std::uint32_t{position} * 8 + s.bitOffset + codeSize;
    if (endBit > std::uint32_t{s.inputEnd} * 8) return kDataEnded;
    std::uint32_t window = 0;
    for (unsigned i = 0; i < 4 && position + i < s.inputEnd; ++i)
        window |= std::uint32_t{area.input[position + i]} << (8 * i);
    const std::uint32_t code = (window >> s.bitOffset) & mask;
    const unsigned bits = s.bitOffset + codeSize;
    s.readPosition = static_cast<std::uint16_t>(position + (bits >> 3));
    s.bitOffset = static_cast<std::uint8_t>(bits & 7);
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
    s.destination = farAddressIn(pixels, linear);
    s.pixelsLeft = s.rowLength;
    return farBytes(pixels) + linear;
}

// Where the next pixel goes and the end of its row; both are null once the
// image is complete.
struct Cursor {
    std::uint8_t* out;
    std::uint8_t* end;
};

// Copies exactly `length` (at least 1) bytes; the short strings that most
// codes stand for go without a call.
inline void copyString(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    if (length > 16) {
        std::memcpy(to, from, length);
    } else if (length >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else {
        to[0] = from[0];
        to[length - 1] = from[length - 1];
        to[length / 2] = from[length / 2];
    }
}

// Stores a string that does not fit in what is left of the current row,
// going on in the following rows; once the image is complete the rest is
// dropped.
[[gnu::noinline]] Cursor storeAcrossRows(LzwState& s, Paragraph pixels, Cursor at, const std::uint8_t* string,
                                         std::size_t length) {
    while (length > 0 && at.out != nullptr) {
        const std::size_t room = static_cast<std::size_t>(at.end - at.out);
        const std::size_t take = length < room ? length : room;
        std::memcpy(at.out, string, take);
        at.out += take;
        string += take;
        length -= take;
        if (at.out == at.end) {
            at.out = nextRow(s, pixels);
            at.end = at.out == nullptr ? nullptr : at.out + s.rowLength;
        }
    }
    return at;
}

// --- Decoder ----------------------------------------------------------------

// The decoder's running state, one local of runDecoder: every function below
// that takes it is force-inlined there and its address never leaves, so the
// compiler keeps the fields in registers.
// The record in the work area is brought up to date whenever the window is
// refilled and when decoding stops.
struct Decoder {
    LzwWorkArea& area;
    Paragraph areaHandle;
    Paragraph pixels;
    std::uint8_t* stackEnd;
    unsigned clearCode;
    unsigned firstFree;
    unsigned firstSize;
    std::uint8_t offset;
    unsigned position;  // of the next code in the window
    unsigned bitOffset;
    unsigned codeSize;
    unsigned mask;
    unsigned nextFree;
    unsigned previous;   // code of the previous string, kNoLzwCode after a clear
    unsigned firstChar;  // first pixel of the previous string
    unsigned fastEnd;    // see fastLimit
    std::uint8_t* out;   // where the next pixel goes
    std::uint8_t* rowEnd;
    std::ptrdiff_t rowLength;
    // The last four pixels of the stream (the latest in the top byte), so a
    // short string can be stored as one word that ends with it.
    std::uint32_t recent;
};

#define FLIPR_HOT [[gnu::always_inline]] inline

FLIPR_HOT Decoder startDecoder(LzwWorkArea& area, Paragraph areaHandle, Paragraph pixels) {
    LzwState& s = area.state;
    std::uint8_t* const out = farBytes(s.destination);
    return Decoder{area,
                   areaHandle,
                   pixels,
                   area.stack + kLzwTableSize,
                   s.clearCode,
                   s.firstFree,
                   s.minimumCodeSize + 1u,
                   s.offset,
                   s.readPosition,
                   s.bitOffset,
                   s.codeSize,
                   s.codeMask,
                   s.nextFree,
                   kNoLzwCode,
                   0,
                   fastLimit(s),
                   out,
                   out + s.pixelsLeft,
                   s.rowLength,
                   0};
}

FLIPR_HOT std::uint16_t finish(Decoder& d, std::uint16_t result) {
    LzwState& s = d.area.state;
    s.readPosition = static_cast<std::uint16_t>(d.position);
    s.bitOffset = static_cast<std::uint8_t>(d.bitOffset);
    s.codeSize = static_cast<std::uint8_t>(d.codeSize);
    s.codeMask = static_cast<std::uint16_t>(d.mask);
    s.nextFree = static_cast<std::uint16_t>(d.nextFree);
    s.limit = static_cast<std::uint16_t>(d.mask + 1);
    s.previousCode = static_cast<std::uint16_t>(d.previous);
    s.firstChar = static_cast<std::uint8_t>(d.firstChar);
    s.pixelsLeft = static_cast<std::uint16_t>(d.rowEnd - d.out);
    return result;
}

// Codes ran out: the image is accepted only when every row was written.
FLIPR_HOT std::uint16_t stopped(Decoder& d, std::int32_t taken) {
    if (taken == kDataEnded && d.area.state.complete) return finish(d, kDecodeOk);
    return finish(d, kDecodeInvalid);
}

// The next code, or kReadFailed / kDataEnded.
FLIPR_HOT std::int32_t readCode(Decoder& d) {
    if (d.position < d.fastEnd) [[likely]] {
        // Little-endian: the window's first byte holds the code's low bits.
        std::uint32_t window;
        std::memcpy(&window, d.area.input + d.position, 4);
        const unsigned code = (window >> d.bitOffset) & d.mask;
        const unsigned bits = d.bitOffset + d.codeSize;
        d.position += bits >> 3;
        d.bitOffset = bits & 7;
        return static_cast<std::int32_t>(code);
    }
    LzwState& s = d.area.state;
    s.readPosition = static_cast<std::uint16_t>(d.position);
    s.bitOffset = static_cast<std::uint8_t>(d.bitOffset);
    const std::int32_t code =
        slowCode(d.area, d.areaHandle, static_cast<std::uint8_t>(d.codeSize), static_cast<std::uint16_t>(d.mask));
    d.position = s.readPosition;
    d.bitOffset = s.bitOffset;
    d.fastEnd = fastLimit(s);
    return code;
}

FLIPR_HOT void clearTable(Decoder& d) {
    d.codeSize = d.firstSize;
    d.mask = (1u << d.codeSize) - 1;
    d.nextFree = d.firstFree;
}

// Stores a string at the cursor, going on in the next rows when it does not
// fit in this one.
FLIPR_HOT void store(Decoder& d, const std::uint8_t* string, std::size_t length) {
    if (length < static_cast<std::size_t>(d.rowEnd - d.out)) [[likely]] {
        copyString(d.out, string, length);
        d.out += length;
    } else {
        const Cursor at = storeAcrossRows(d.area.state, d.pixels, Cursor{d.out, d.rowEnd}, string, length);
        d.out = at.out;
        d.rowEnd = at.end;
    }
}

// Brings `recent` up to date after a string stored by other means than the
// word path.
FLIPR_HOT void shiftIn(Decoder& d, const std::uint8_t* string, std::size_t length) {
    if (length >= 4) {
        std::memcpy(&d.recent, string + length - 4, 4);
        return;
    }
    for (std::size_t i = 0; i < length; ++i) d.recent = d.recent >> 8 | std::uint32_t{string[i]} << 24;
}

// A literal right after a clear (or at the start): it starts a string.
FLIPR_HOT void storeLiteral(Decoder& d, unsigned code) {
    // Pixel values above 255 keep their low bits.
    const std::uint8_t pixel = static_cast<std::uint8_t>(code + d.offset);
    if (d.rowEnd - d.out > 1) {
        *d.out++ = pixel;
    } else {
        store(d, &pixel, 1);
    }
    shiftIn(d, &pixel, 1);
    d.previous = code;
    d.firstChar = pixel;
}

// The code that is not in the table yet (code == nextFree): the previous
// string and its own first pixel. Returns the string's first pixel.
FLIPR_HOT std::uint8_t storeNewString(Decoder& d) {
    LzwWorkArea& area = d.area;
    // At most one pixel longer than the previous string, which fits the
    // stack (see the rules at the top).
    std::uint8_t* top = d.stackEnd;
    *--top = static_cast<std::uint8_t>(d.firstChar);
    unsigned walk = d.previous;
    while (walk >= d.firstFree) {
        *--top = area.suffix[walk];
        walk = area.prefix[walk];
    }
    const std::uint8_t first = area.suffix[walk];
    *--top = first;
    store(d, top, static_cast<std::size_t>(d.stackEnd - top));
    shiftIn(d, top, static_cast<std::size_t>(d.stackEnd - top));
    return first;
}

// A string of one to four pixels: `last4` holds its pixels in the top bytes,
// the root's pixel repeated below them (the walk stays on the root once it
// reaches it). Returns its first pixel.
FLIPR_HOT std::uint8_t storeShortString(Decoder& d, unsigned code, unsigned w1, unsigned w2, std::uint32_t last4) {
    const unsigned length = 1u + (code >= d.firstFree) + (w1 >= d.firstFree) + (w2 >= d.firstFree);
    // The string, forward, in the low bytes; after the recent pixels it
    // gives the new last four. Little-endian words: the low byte is the
    // first pixel in memory.
    const std::uint32_t string = last4 >> (8 * (4 - length));
    const std::uint32_t latest =
        static_cast<std::uint32_t>((std::uint64_t{d.recent} | std::uint64_t{string} << 32) >> (8 * length));
    const std::ptrdiff_t room = d.rowEnd - d.out;
    if (room > static_cast<std::ptrdiff_t>(length) && room <= d.rowLength - 3) [[likely]] {
        // One word that ends with the string; its first bytes rewrite the
        // pixels already in this row.
        std::memcpy(d.out + length - 4, &latest, 4);
        d.out += length;
    } else {
        std::memcpy(d.stackEnd - 4, &string, 4);
        store(d, d.stackEnd - 4, length);
    }
    d.recent = latest;
    return static_cast<std::uint8_t>(last4);
}

// A string of five pixels or more, four pixels at a time: each group is one
// word on the stack, the last group at the top. `last4` is the string's last
// four pixels, `w3` the prefix code they end on. Returns its first pixel.
FLIPR_HOT std::uint8_t storeLongString(Decoder& d, std::uint32_t last4, unsigned w3) {
    LzwWorkArea& area = d.area;
    std::uint8_t* const stackEnd = d.stackEnd;
    // The groups stay inside the stack: a string is at most 4,091 pixels
    // (codes below 4,096, each table entry one pixel longer than its smaller
    // prefix, the first free code at least 6), so at most 1,023 groups take
    // 4,092 of its 4,096 bytes.
    std::memcpy(stackEnd - 4, &last4, 4);
    unsigned groups = 1;
    unsigned walk = area.prefix[w3];
    std::uint32_t group;
    unsigned head;  // pixels of the string in the first group
    for (;;) {
        const unsigned v1 = area.prefix[walk];
        const unsigned v2 = area.prefix[v1];
        const unsigned v3 = area.prefix[v2];
        group = std::uint32_t{area.suffix[v3]} | std::uint32_t{area.suffix[v2]} << 8 |
                std::uint32_t{area.suffix[v1]} << 16 | std::uint32_t{area.suffix[walk]} << 24;
        ++groups;
        std::memcpy(stackEnd - 4 * groups, &group, 4);
        if (v3 < d.firstFree) {
            head = 1u + (walk >= d.firstFree) + (v1 >= d.firstFree) + (v2 >= d.firstFree);
            break;
        }
        walk = area.prefix[v3];
    }
    d.recent = last4;
    const unsigned length = 4 * (groups - 1) + head;
    if (length < static_cast<std::size_t>(d.rowEnd - d.out)) [[likely]] {
        // The first group's store runs into the second group's place, which
        // is written next.
        const std::uint32_t headPixels = group >> (8 * (4 - head));
        std::memcpy(d.out, &headPixels, 4);
        std::uint8_t* to = d.out + head;
        for (unsigned g = groups - 1; g > 0; --g, to += 4) std::memcpy(to, stackEnd - 4 * g, 4);
        d.out += length;
    } else {
        store(d, stackEnd - length, length);
    }
    return static_cast<std::uint8_t>(group);
}

FLIPR_HOT void addEntry(Decoder& d, std::uint8_t first) {
    if (d.nextFree < kLzwTableSize) {
        d.area.prefix[d.nextFree] = static_cast<std::uint16_t>(d.previous);
        d.area.suffix[d.nextFree] = first;
        ++d.nextFree;
        if (d.nextFree > d.mask && d.codeSize < kLargestCodeSize) {
            ++d.codeSize;
            d.mask = d.mask * 2 + 1;
        }
    }
}

#undef FLIPR_HOT

// Decodes codes until the end code.
std::uint16_t runDecoder(LzwWorkArea& area, Paragraph areaHandle, Paragraph pixels) {
    Decoder d = startDecoder(area, areaHandle, pixels);
    for (;;) {
        // At the start and after a clear there is no previous string.
        std::int32_t taken = readCode(d);
        if (taken < 0) return stopped(d, taken);
        unsigned code = static_cast<unsigned>(taken);
        if (code == d.clearCode) {
            clearTable(d);
            continue;
        }
        if (code == d.clearCode + 1) return finish(d, kDecodeOk);  // the end code
        if (code > d.clearCode) return finish(d, kDecodeInvalid);  // the table is empty
        storeLiteral(d, code);

        for (;;) {
            taken = readCode(d);
            if (taken < 0) return stopped(d, taken);
            code = static_cast<unsigned>(taken);
            std::uint8_t first;
            if (code >= d.nextFree || code - d.clearCode < 2) [[unlikely]] {
                if (code == d.clearCode) {
                    clearTable(d);
                    d.previous = kNoLzwCode;
                    break;
                }
                if (code == d.clearCode + 1) return finish(d, kDecodeOk);  // the end code
                if (code > d.nextFree) return finish(d, kDecodeInvalid);
                first = storeNewString(d);
            } else {
                // The last four pixels of the string without a branch: a
                // root is its own prefix, so the walk stays on it.
                const unsigned w1 = area.prefix[code];
                const unsigned w2 = area.prefix[w1];
                const unsigned w3 = area.prefix[w2];
                const std::uint32_t last4 = std::uint32_t{area.suffix[w3]} | std::uint32_t{area.suffix[w2]} << 8 |
                                            std::uint32_t{area.suffix[w1]} << 16 |
                                            std::uint32_t{area.suffix[code]} << 24;
                if (w3 < d.firstFree) [[likely]] {
                    first = storeShortString(d, code, w1, w2, last4);
                } else {
                    first = storeLongString(d, last4, w3);
                }
            }
            addEntry(d, first);
            d.previous = code;
            d.firstChar = first;
        }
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
    // The record is laid over the block's bytes; the build's
    // -fno-strict-aliasing keeps the optimiser from assuming they differ.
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
    s.firstRow = farAddressIn(picture.pixels, std::uint32_t{height - 1u} * width);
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
    // A root is its own prefix and has its stored pixel as suffix, so a walk
    // that reaches it stays there.
    for (unsigned root = 0; root < s.clearCode; ++root) {
        area.prefix[root] = static_cast<std::uint16_t>(root);
        area.suffix[root] = static_cast<std::uint8_t>(root + offset);
    }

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

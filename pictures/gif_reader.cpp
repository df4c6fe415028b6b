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
//   longer than the table: at most 4,091 pixels, as the first free code is
//   at least 6.
//
// Speed: the decoder works in stream order over a host-side copy of the
// image (see the Decoder section), so every code is one copy of earlier
// output and no prefix chain is walked; the rows are put in place once
// decoding stops. The palette offset is added once, to the roots, so
// strings are copied as they are.
//
// Exactness: the work area is freed memory once the picture is read, and a
// later block can inherit its bytes; so the fast decoder leaves in it
// exactly what the plain chain-walking decoder would (its tables, its stack,
// its state record). That is what the logging and stacking below are for;
// the rule and the whole-memory test that proves it: docs/architecture.md.
#include "pictures/gif_reader.h"

#include <cstring>

#include "model/signatures.h"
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

// --- Decoder ----------------------------------------------------------------
//
// Strings are decoded in stream order into a host-side buffer, which holds
// every pixel of the image at the place the stream reaches it. For each
// table entry the decoder keeps where its string was last written there
// and its length, so a code is one copy from earlier output: an entry made
// after a string of length n written at p is p with length n + 1, as the
// next string's first pixel follows it. The roots' pixels sit in front of
// the stream as one-pixel strings of their own. Once decoding stops, the
// pixels reached are copied row by row into place (bottom-up, in pass order
// when interlaced), so a string that crosses rows costs nothing extra.
//
// The buffer is host memory, not part of the simulated machine. The work
// area is left holding what a decoder that walks prefix chains leaves in
// it: the input window, the tables, the state, and in the string stack the
// strings such a decoder stacks (see the String stack section). Nothing
// reads the block after it is released, but memory allocated later starts
// with its bytes, and a picture whose data ends early shows them.

// Room in front of the stream for the roots' pixels (up to 512 with 9-bit
// minimum codes).
constexpr std::uint32_t kRootBytes = 512;
// A string copy goes in 16-byte steps and may write up to 15 bytes past its
// end; those bytes are overwritten by the strings that follow.
constexpr std::uint32_t kCopyStep = 16;
// A string is at most 4,091 pixels (see the rules at the top), and the one
// that completes the image starts before its last pixel.
constexpr std::uint32_t kStreamSlack = kLzwTableSize + kCopyStep;

// Each code's string in stream order, for the string stack: its length in
// the low 12 bits (a string is shorter than 4,096 pixels) and how it came.
constexpr std::uint16_t kLengthBits = 0x0FFF;
constexpr std::uint16_t kTableString = 0x0000;  // a code in the table
constexpr std::uint16_t kNewString = 0x1000;    // the code not in the table yet
constexpr std::uint16_t kFirstString = 0x2000;  // the literal after a clear

// A picture's plane is one far block of at most 0xFFFF paragraphs.
constexpr std::uint32_t kLargestImage = 0xFFFFu * 16;

// Fixed host buffers, so the decoder reaches them without a register each.
struct StreamScratch {
    std::uint8_t bytes[kRootBytes + kLargestImage + kStreamSlack];  // roots, then the stream
    // One entry per code until the image is complete; each stores a pixel.
    std::uint16_t log[kLargestImage];
    // The codes of the current clear-to-clear stretch that were not in the
    // table yet, by their place in it.
    std::uint16_t newCodes[kLzwTableSize];
    std::uint32_t start[kLzwTableSize];  // where each code's string is in `bytes`
    std::uint16_t length[kLzwTableSize];
};
StreamScratch scratch;

// FLIPR_HOT marks the decoder loop's own functions: hot, kept inline.
#define FLIPR_HOT [[gnu::always_inline]] inline

// Copies `length` (at least 1) bytes from earlier in the buffer. The bytes
// read all lie before `to` (from + length <= to), so a step that also reads
// bytes this copy has just written only carries them past the string's end.
FLIPR_HOT void copyString(std::uint8_t* to, const std::uint8_t* from, unsigned length) {
    unsigned done = 0;
    do {
        std::uint8_t step[kCopyStep];
        std::memcpy(step, from + done, kCopyStep);
        std::memcpy(to + done, step, kCopyStep);
        done += kCopyStep;
    } while (done < length);
}

// Copies the first `count` pixels of the stream into the picture's rows in
// placement order, moving the record's placement state on as a row-by-row
// store would: after the image's last row it is complete.
void placeRows(LzwState& s, Paragraph pixels, const std::uint8_t* stream, std::uint32_t count) {
    std::uint8_t* row = farBytes(s.destination);
    while (count >= s.pixelsLeft) {
        std::memcpy(row, stream, s.pixelsLeft);
        stream += s.pixelsLeft;
        count -= s.pixelsLeft;
        row = nextRow(s, pixels);
        if (row == nullptr) return;
    }
    std::memcpy(row, stream, count);
    s.pixelsLeft = static_cast<std::uint16_t>(s.pixelsLeft - count);
}

// --- String stack -----------------------------------------------------------
//
// A chain-walking decoder stacks a code's string, last pixel at the top,
// and stores it from there, in one of these ways (every one ends at the
// stack's top):
// - the code not in the table yet: its whole string;
// - a table code of five pixels or more: its string in words of four, the
//   first word filled up below the string with the first pixel;
// - a table code of one to four pixels: one word, the string followed by
//   zeros, but only where the string cannot be stored as one word ending
//   with it inside its row: in a row's first three pixels, where it reaches
//   the row's end, and once the image is complete;
// - the literal after a clear: nothing.
// Only the latest write that reaches each depth shows, so the stack is
// filled once, from the last code back, when the decoder stops (or when the
// image is complete and the rest goes the chain-walking way). The codes come
// from a log of their lengths and kinds, which costs the decoding of a code
// nothing while the table fills: the table holds the lengths until a clear
// code, and only the codes that are not in the table yet are noted then.

// Writes the part of one stacked string deeper than `covered` bytes below
// the top and returns the depth it reaches.
unsigned stackString(std::uint8_t* top, std::uint16_t how, const std::uint8_t* string, unsigned length,
                     unsigned covered) {
    unsigned depth;
    unsigned fill;  // bytes of the first pixel below the string
    if (how == kNewString) {
        depth = length;
        fill = 0;
    } else if (length >= 5) {
        depth = (length + 3) & ~3u;
        fill = depth - length;
    } else {
        if (covered >= 4) return covered;
        std::uint8_t* const word = top - 4;
        for (unsigned i = 0; i < 4 - covered; ++i) word[i] = i < length ? string[i] : 0;
        return 4;
    }
    if (depth <= covered) return covered;
    std::uint8_t* const to = top - depth;
    const unsigned count = depth - covered;
    if (count <= fill) {
        std::memset(to, string[0], count);
    } else {
        std::memset(to, string[0], fill);
        std::memcpy(to + fill, string, count - fill);
    }
    return depth;
}

// The longest string of a table code in the log. Found here rather than
// kept up to date code by code, which costs the decoder more than this
// pass, which an optimising build turns into vector steps (entries are
// below 0x8000, so signed 16-bit steps serve).
unsigned longestTableString(const std::uint16_t* first, const std::uint16_t* last) {
    std::int16_t longest = 0;
    for (; first != last; ++first) {
        const std::int16_t length = *first < kNewString ? static_cast<std::int16_t>(*first) : 0;
        longest = length > longest ? length : longest;
    }
    return static_cast<unsigned>(longest);
}

// Fills the stack from the codes logged so far: `end` is where the last
// string ends in the stream, `deepest` the most any of them can reach.
void stackLoggedStrings(std::uint8_t* top, const std::uint8_t* stream, std::uint32_t end, const std::uint16_t* first,
                        const std::uint16_t* last, unsigned deepest, unsigned rowLength) {
    constexpr int kBlock = 16;
    unsigned covered = 0;
    std::uint32_t at = end;
    while (last != first && covered < deepest) {
        if (covered >= 4 && last - first >= kBlock) {
            // Below the top word only strings longer than `floor` reach
            // past `covered` (a table code's depth is its length rounded up
            // to a word): a block of codes without one is passed over whole.
            const unsigned floor = covered & ~3u;
            const std::uint16_t* const block = last - kBlock;
            unsigned length = 0;
            bool longer = false;
            for (int i = 0; i < kBlock; ++i) {
                const unsigned n = block[i] & kLengthBits;
                length += n;
                longer |= n > floor;
            }
            if (!longer) {
                at -= length;
                last = block;
                continue;
            }
        }
        const std::uint16_t entry = *--last;
        const unsigned length = entry & kLengthBits;
        const std::uint16_t how = entry & ~kLengthBits;
        at -= length;
        if (how == kFirstString) continue;
        if (how == kTableString && length < 5) {
            if (covered >= 4) continue;
            // Stored as one word in its row, not stacked.
            const unsigned column = at % rowLength;
            if (column >= 3 && column + length < rowLength) continue;
        } else if ((how == kNewString ? length : (length + 3) & ~3u) <= covered) {
            continue;
        }
        covered = stackString(top, how, stream + at, length, covered);
    }
}

// --- Codes ------------------------------------------------------------------

// The decoder's running state, one local of runDecoder: every function below
// that takes it is force-inlined there and its address never leaves, so the
// compiler keeps the fields in registers.
// The record in the work area is brought up to date whenever the window is
// refilled and when decoding stops.
struct Decoder {
    LzwWorkArea& area;
    Paragraph areaHandle;
    Paragraph pixels;
    // The next entry in scratch.log. The table keeps each code's length
    // while it fills (entry firstFree + i holds the i-th code's length + 1),
    // so a stretch of codes goes into the log in one pass when a clear code
    // ends it, when the table is full (later codes are logged one by one),
    // and when decoding stops or the image is complete.
    std::uint16_t* log;
    bool stretchLogged;  // this stretch's codes are in the log
    unsigned newCount;   // entries in scratch.newCodes
    unsigned clearCode;
    unsigned firstFree;
    unsigned firstSize;
    unsigned position;  // of the next code in the window
    unsigned bitOffset;
    unsigned codeSize;
    unsigned mask;
    unsigned nextFree;
    unsigned previous;  // code of the previous string, kNoLzwCode after a clear
    unsigned fastEnd;   // see fastLimit
    // The previous string, which ends at `out`; null before the first. A
    // clear leaves it, as the record's first character stays until the next
    // string.
    std::uint8_t* previousString;
    std::uint8_t* out;       // where the next pixel goes, in scratch.bytes
    std::uint8_t* imageEnd;  // one past the image's last pixel there
    unsigned longestNew;     // the longest string of a code not yet in the table
    // Once the image is complete: the logged strings are on the stack, and
    // the first pixel of the previous string is kept here.
    bool complete;
    unsigned firstChar;
};

FLIPR_HOT Decoder startDecoder(LzwWorkArea& area, Paragraph areaHandle, Paragraph pixels) {
    LzwState& s = area.state;
    std::uint8_t* const stream = scratch.bytes + kRootBytes;
    return Decoder{area,
                   areaHandle,
                   pixels,
                   scratch.log,
                   false,
                   0,
                   s.clearCode,
                   s.firstFree,
                   s.minimumCodeSize + 1u,
                   s.readPosition,
                   s.bitOffset,
                   s.codeSize,
                   s.codeMask,
                   s.nextFree,
                   kNoLzwCode,
                   fastLimit(s),
                   nullptr,
                   stream,
                   stream + std::uint32_t{s.rowLength} * s.imageHeight,
                   0,
                   false,
                   0};
}

FLIPR_HOT unsigned previousFirstChar(const Decoder& d) {
    if (d.complete) return d.firstChar;
    return d.previousString == nullptr ? 0 : *d.previousString;
}

// Logs a stretch of `entries` + 1 codes from the table: a literal, then
// one code per entry made, the last of length `lastLength`.
std::uint16_t* logStretch(std::uint16_t* log, unsigned entries, unsigned firstFree, unsigned lastLength,
                          unsigned newCount) {
    log[0] = kFirstString | 1;
    for (unsigned i = 1; i < entries; ++i) log[i] = static_cast<std::uint16_t>(scratch.length[firstFree + i] - 1);
    if (entries > 0) log[entries] = static_cast<std::uint16_t>(lastLength);
    for (unsigned i = 0; i < newCount; ++i) log[scratch.newCodes[i]] |= kNewString;
    return log + entries + 1;
}

// Logs the codes since the last clear unless they are in the log already.
FLIPR_HOT void logCodes(Decoder& d) {
    if (!d.stretchLogged && d.previous != kNoLzwCode)
        d.log = logStretch(d.log, d.nextFree - d.firstFree, d.firstFree,
                           static_cast<unsigned>(d.out - d.previousString), d.newCount);
    d.stretchLogged = false;
    d.newCount = 0;
}

// Puts the strings of the codes logged so far on the stack.
void stackLogged(LzwWorkArea& area, const std::uint8_t* out, const std::uint16_t* log, unsigned longestNew) {
    // The deepest a table code reaches follows from its length; a short
    // one reaches 4 bytes, if it is stacked at all.
    const unsigned longestTable = longestTableString(scratch.log, log);
    const unsigned table = longestTable >= 5 ? (longestTable + 3) & ~3u : 4;
    const unsigned deepest = table > longestNew ? table : longestNew;
    const std::uint8_t* const stream = scratch.bytes + kRootBytes;
    stackLoggedStrings(area.stack + kLzwTableSize, stream, static_cast<std::uint32_t>(out - stream), scratch.log, log,
                       deepest, area.state.rowLength);
}

// Stores the pixels reached and brings the record up to date.
FLIPR_HOT LoadReason finish(Decoder& d, LoadReason result) {
    if (!d.complete) {
        logCodes(d);
        stackLogged(d.area, d.out, d.log, d.longestNew);
    }
    LzwState& s = d.area.state;
    s.readPosition = static_cast<std::uint16_t>(d.position);
    s.bitOffset = static_cast<std::uint8_t>(d.bitOffset);
    s.codeSize = static_cast<std::uint8_t>(d.codeSize);
    s.codeMask = static_cast<std::uint16_t>(d.mask);
    s.nextFree = static_cast<std::uint16_t>(d.nextFree);
    s.limit = static_cast<std::uint16_t>(d.mask + 1);
    s.previousCode = static_cast<std::uint16_t>(d.previous);
    s.firstChar = static_cast<std::uint8_t>(previousFirstChar(d));
    const std::uint8_t* const stream = scratch.bytes + kRootBytes;
    const std::uint8_t* const end = d.out < d.imageEnd ? d.out : d.imageEnd;
    placeRows(s, d.pixels, stream, static_cast<std::uint32_t>(end - stream));
    return result;
}

// Codes ran out: the image is accepted only when every row was written.
FLIPR_HOT LoadReason stopped(Decoder& d, std::int32_t taken) {
    if (taken == kReadFailed) return finish(d, LoadReason::CutImageData);
    if (d.out >= d.imageEnd) return finish(d, LoadReason::None);
    return finish(d, LoadReason::ImageDataEndsEarly);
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

// Enters the previous string followed by `first` as the next free code:
// while the image is incomplete, also where that string is in the buffer
// (it is followed by `first` there); from 4,096 entries on nothing is added.
// `length` is the current code's, for the log once the table is full.
FLIPR_HOT void addEntry(Decoder& d, std::uint8_t first, unsigned length) {
    if (d.nextFree < kLzwTableSize) {
        d.area.prefix[d.nextFree] = static_cast<std::uint16_t>(d.previous);
        d.area.suffix[d.nextFree] = first;
        if (!d.complete) {
            scratch.start[d.nextFree] = static_cast<std::uint32_t>(d.previousString - scratch.bytes);
            scratch.length[d.nextFree] = static_cast<std::uint16_t>(d.out - d.previousString + 1);
        }
        ++d.nextFree;
        if (d.nextFree > d.mask) [[unlikely]] {
            if (d.codeSize < kLargestCodeSize) {
                ++d.codeSize;
                d.mask = d.mask * 2 + 1;
            } else if (!d.complete) {
                // The last entry: the stretch so far goes into the log.
                d.log = logStretch(d.log, d.nextFree - d.firstFree, d.firstFree, length, d.newCount);
                d.stretchLogged = true;
                d.newCount = 0;
            }
        }
    } else if (!d.complete) {
        *d.log++ = static_cast<std::uint16_t>(length);
    }
}

// After the image is complete no pixel is kept, but codes are read and
// entered until the data ends, and their strings are stacked as a
// chain-walking decoder stacks them; the strings come from the tables.
FLIPR_HOT LoadReason drainCodes(Decoder& d) {
    logCodes(d);
    stackLogged(d.area, d.out, d.log, d.longestNew);
    d.firstChar = previousFirstChar(d);
    d.complete = true;
    LzwWorkArea& area = d.area;
    std::uint8_t* const top = area.stack + kLzwTableSize;
    for (;;) {
        const std::int32_t taken = readCode(d);
        if (taken < 0) return stopped(d, taken);
        const unsigned code = static_cast<unsigned>(taken);
        if (code == d.clearCode) {
            clearTable(d);
            d.previous = kNoLzwCode;
            continue;
        }
        if (code == d.clearCode + 1) return finish(d, LoadReason::None);  // the end code
        if (d.previous == kNoLzwCode) {
            if (code > d.clearCode) return finish(d, LoadReason::TableCodeAfterClear);  // the table is empty
            d.previous = code;
            d.firstChar = area.suffix[code];
            continue;
        }
        if (code > d.nextFree) return finish(d, LoadReason::CodeAboveNextFree);
        // The string, walked from its last pixel; the code not in the table
        // yet is the previous string and that string's first pixel.
        std::uint8_t string[kLzwTableSize];
        std::uint8_t* at = string + kLzwTableSize;
        const bool isNew = code == d.nextFree;
        if (isNew) *--at = static_cast<std::uint8_t>(d.firstChar);
        unsigned walk = isNew ? d.previous : code;
        while (walk >= d.firstFree) {
            *--at = area.suffix[walk];
            walk = area.prefix[walk];
        }
        *--at = area.suffix[walk];
        const unsigned length = static_cast<unsigned>(string + kLzwTableSize - at);
        stackString(top, isNew ? kNewString : kTableString, at, length, 0);
        addEntry(d, *at, 0);
        d.previous = code;
        d.firstChar = *at;
    }
}

#undef FLIPR_HOT

// Decodes codes until the end code.
LoadReason runDecoder(LzwWorkArea& area, Paragraph areaHandle, Paragraph pixels) {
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
        if (code == d.clearCode + 1) return finish(d, LoadReason::None);            // the end code
        if (code > d.clearCode) return finish(d, LoadReason::TableCodeAfterClear);  // the table is empty
        // A literal starts a string.
        *d.out = scratch.bytes[code];
        d.previous = code;
        d.previousString = d.out;
        ++d.out;
        if (d.out >= d.imageEnd) [[unlikely]]
            return drainCodes(d);

        for (;;) {
            taken = readCode(d);
            if (taken < 0) return stopped(d, taken);
            code = static_cast<unsigned>(taken);
            unsigned length;
            if (code >= d.nextFree || code - d.clearCode < 2) [[unlikely]] {
                if (code == d.clearCode) {
                    logCodes(d);
                    clearTable(d);
                    d.previous = kNoLzwCode;
                    break;
                }
                if (code == d.clearCode + 1) return finish(d, LoadReason::None);  // the end code
                if (code > d.nextFree) return finish(d, LoadReason::CodeAboveNextFree);
                // The code that is not in the table yet: the previous
                // string, just written before `out`, and its own first pixel.
                const unsigned previousLength = static_cast<unsigned>(d.out - d.previousString);
                length = previousLength + 1;
                copyString(d.out, d.previousString, previousLength);
                d.out[previousLength] = *d.previousString;
                scratch.newCodes[d.newCount++] = static_cast<std::uint16_t>(d.nextFree - d.firstFree + 1);
                if (length > d.longestNew) d.longestNew = length;
            } else {
                length = scratch.length[code];
                copyString(d.out, scratch.bytes + scratch.start[code], length);
            }
            addEntry(d, *d.out, length);
            d.previous = code;
            d.previousString = d.out;
            d.out += length;
            if (d.out >= d.imageEnd) [[unlikely]]
                return drainCodes(d);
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

LoadReason decodeGifImage(FileHandle file, Picture& picture, std::uint16_t width, std::uint16_t height, bool interlaced,
                          std::uint8_t offset) {
    // The image goes through the host buffer, which holds the largest plane:
    // one that the picture's own plane cannot hold is refused.
    if (std::uint32_t{width} * height > std::uint32_t{picture.planeParagraphs} * 16)
        return LoadReason::ImageLargerThanPlane;
    Paragraph areaHandle = farAllocBytes(kLzwWorkAreaBytes);
    if (areaHandle == 0) return LoadReason::NoMemoryForWorkArea;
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
    const bool cut = readBytes(file, &minimum, 1) != 0;
    if (cut || minimum < 2 || minimum > 9) {
        farRelease(areaHandle);
        return cut ? LoadReason::CutImageData : LoadReason::MinCodeSize;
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
    // Each root is also a one-pixel string in front of the stream.
    for (unsigned root = 0; root < s.clearCode; ++root) {
        area.prefix[root] = static_cast<std::uint16_t>(root);
        area.suffix[root] = static_cast<std::uint8_t>(root + offset);
        scratch.bytes[root] = static_cast<std::uint8_t>(root + offset);
        scratch.start[root] = root;
        scratch.length[root] = 1;
    }

    const LoadReason result = runDecoder(area, areaHandle, picture.pixels);
    farRelease(areaHandle);
    return result;
}

Picture* readGif(FileHandle file) {
    loadError = kLoadOk;
    ReaderHold hold;

    std::uint8_t header[13];
    if (readBytes(file, header, sizeof header) != 0) return hold.fail(LoadReason::CutHeader);
    if (!model::isGifSignature(header)) return hold.fail(LoadReason::BadSignature);
    if (header[10] & 0x80) {
        hold.palette = readGifColourTable(static_cast<std::uint8_t>(header[10] & 7), file, hold.palette);
        if (hold.palette == 0) return hold.fail(LoadReason::CutColourTable);
    }

    for (;;) {
        std::uint8_t byte = 0;
        if (readBytes(file, &byte, 1) != 0) return hold.fail(LoadReason::NoImage);
        if (byte == kImageSeparator) break;
        if (byte == kExtensionIntroducer && !skipExtension(file)) return hold.fail(LoadReason::CutExtension);
    }

    std::uint8_t descriptor[9];
    if (readBytes(file, descriptor, sizeof descriptor) != 0) return hold.fail(LoadReason::CutHeader);
    const std::uint16_t width = wordAt(descriptor + 4);
    const std::uint16_t height = wordAt(descriptor + 6);
    const std::uint8_t packed = descriptor[8];
    if (packed & 0x80) {
        hold.palette = readGifColourTable(static_cast<std::uint8_t>(packed & 7), file, hold.palette);
        if (hold.palette == 0) return hold.fail(LoadReason::CutColourTable);
    }
    // An empty image, or one whose rows or block would outgrow the 16-bit
    // sizes, cannot be held.
    if (width == 0 || height == 0) return hold.fail(LoadReason::EmptyImage);
    if (!pictureFits(width, height, 8, 0)) return hold.fail(LoadReason::TooLarge);

    hold.picture = allocPicture(width, height, 8, 0);
    hold.picture->palette = hold.palette;
    hold.palette = 0;
    const LoadReason result = decodeGifImage(file, *hold.picture, width, height, (packed & 0x40) != 0, paletteOffset);
    if (result != LoadReason::None) return hold.fail(result);
    return hold.done();
}

}  // namespace flipr

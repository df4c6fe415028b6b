#include "builder/delta_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "builder/byte_scan.h"
#include "builder/options.h"
#include "builder/row_source.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"

namespace flipr {
namespace {

constexpr std::uint8_t kSkip = 0x00;
constexpr std::uint8_t kRepeat = 0x40;
constexpr std::uint8_t kLiteral = 0x80;
constexpr std::uint32_t kShortSkip = 63;
constexpr std::uint32_t kShortRepeat = 63;
constexpr std::uint32_t kShortLiteral = 127;

void putWord(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t* writeSkip(std::uint8_t* out, std::uint32_t count) {
    if (count == 0) return out;
    if (count <= kShortSkip) {
        *out = static_cast<std::uint8_t>(count);
        return out + 1;
    }
    out[0] = kSkip;
    putWord(out + 1, count);
    return out + 3;
}

std::size_t literalHeader(std::size_t count) { return count == 0 ? 0 : count <= kShortLiteral ? 1 : 3; }
std::size_t repeatCode(std::size_t count) { return count <= kShortRepeat ? 2 : 4; }

FarAddress farAddressOf(const std::uint8_t* host) {
    const auto linear = static_cast<std::uint32_t>(host - conventionalMemory());
    return FarAddress{static_cast<Paragraph>(linear / 16), static_cast<std::uint16_t>(linear % 16)};
}

// Copies a short stretch without a library call; never touches a byte
// outside either range. The ranges do not overlap.
inline void copyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    if (count >= 16) {
        std::memcpy(to, from, count);
    } else if (count >= 8) {
        const std::uint64_t head = scan::load(from), tail = scan::load(from + count - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    }
}

// Stores the low `count` bytes (1 to 8) of `word` at `to`, and no others.
inline void storeLow(std::uint8_t* to, std::uint64_t word, std::size_t count) {
    if (count >= 4) {
        const auto head = static_cast<std::uint32_t>(word);
        const auto tail = static_cast<std::uint32_t>(word >> (8 * (count - 4)));
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Writes the literal code for the `count` bytes at `bytes` at `out`. In
// place (the bytes lie in the output at or after out + 1) they move first,
// and only when the header does not end right where they are, so the header
// may land on bytes of their own old place.
template <bool inPlace>
std::uint8_t* writeLiteral(std::uint8_t* out, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return out;
    const std::size_t header = literalHeader(count);
    if (!inPlace)
        copyBytes(out + header, bytes, count);
    else if (out + header != bytes)
        std::memmove(out + header, bytes, count);
    if (header == 1) {
        *out = static_cast<std::uint8_t>(kLiteral + count);
    } else {
        out[0] = kLiteral;
        putWord(out + 1, static_cast<std::uint32_t>(count));
    }
    return out + header + count;
}

std::uint8_t* writeRepeat(std::uint8_t* out, std::size_t count, std::uint8_t value) {
    if (count <= kShortRepeat) {
        out[0] = static_cast<std::uint8_t>(kRepeat + count);
        out[1] = value;
        return out + 2;
    }
    out[0] = kRepeat;
    putWord(out + 1, static_cast<std::uint32_t>(count));
    out[3] = value;
    return out + 4;
}

// The codes for `count` changed values at `values`, written from `out`.
// With const values the codes go to a place of their own and each literal
// is copied once. Otherwise the values lie in the output right after one
// reserved byte (values == out + 1) and the codes overwrite them from the
// front: they always end at or below the first value after the repeat just
// closed, unless long literal counts push them past it; the values not
// scanned yet then move up first, into the free buffer after the run.
template <typename Byte>
std::uint8_t* packValues(Byte* values, std::size_t count, std::uint8_t* out) {
    constexpr bool inPlace = !std::is_const_v<Byte>;
    // The pending literal is [literal, repeatStart); the values not scanned
    // yet are [repeatEnd, end).
    Byte* literal = values;
    Byte* end = values + count;
    Byte* scanned = values;
    for (;;) {
        Byte* repeatStart = scanned + scan::firstEqualPair(scanned, static_cast<std::size_t>(end - scanned));
        if (repeatStart == end) break;
        const std::uint8_t value = *repeatStart;
        Byte* repeatEnd = repeatStart + 2;
        repeatEnd += scan::firstOther(repeatEnd, static_cast<std::size_t>(end - repeatEnd), value);
        const auto repeat = static_cast<std::size_t>(repeatEnd - repeatStart);
        const auto pending = static_cast<std::size_t>(repeatStart - literal);
        scanned = repeatEnd;
        // Too short a repeat stays in the pending literal as plain bytes.
        if (repeat <= (pending == 0 ? 2u : 3u)) continue;
        if constexpr (inPlace) {
            std::uint8_t* codesEnd = out + literalHeader(pending) + pending + repeatCode(repeat);
            if (codesEnd > repeatEnd && repeatEnd < end) {
                farMove(farAddressOf(repeatEnd), farAddressOf(codesEnd), static_cast<std::uint32_t>(end - repeatEnd));
                end += codesEnd - repeatEnd;
                scanned = repeatEnd = codesEnd;
            }
        }
        out = writeLiteral<inPlace>(out, literal, pending);
        out = writeRepeat(out, repeat, value);
        literal = repeatEnd;
    }
    return writeLiteral<inPlace>(out, literal, static_cast<std::size_t>(end - literal));
}

// Index of the first i < n with a[i] != b[i], or n. Stretches between
// changes are mostly short, so the first words are looked at before the
// block compare that long stretches take.
inline std::size_t nextDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n && i < 32; i += 8) {
        const std::uint64_t x = scan::load(a + i) ^ scan::load(b + i);
        if (x != 0) return i + scan::lowByte(x);
    }
    return i + scan::firstDifference(a + i, b + i, n - i);
}

// Encodes `count` bytes of one rectangle row, followed by `unchanged` bytes
// that count as unchanged (the part of the rectangle beyond the row).
// Returns the output position after the codes.
std::uint8_t* encodeRow(const std::uint8_t* oldRow, const std::uint8_t* newRow, std::size_t count,
                        std::size_t unchanged, std::uint8_t* out, bool xorValues) {
    std::size_t skip = 0;
    std::size_t i = 0;
    while (i < count) {
        // Where much changes, an unchanged stretch and the run after it
        // often lie in one word; both are then read from its differences.
        const std::uint64_t differ =
            i + 8 <= count ? ~scan::exactZeroBytes(scan::load(oldRow + i) ^ scan::load(newRow + i)) & scan::kHighs : 0;
        const std::uint64_t after = ~differ & scan::kHighs & (~std::uint64_t{0} << (std::countr_zero(differ) & 63));
        std::size_t run = 0;
        if (differ != 0 && after != 0) {
            const std::size_t same = scan::lowByte(differ);
            run = scan::lowByte(after) - same;
            skip += same;
            i += same;
        } else {
            const std::size_t same = nextDifference(oldRow + i, newRow + i, count - i);
            skip += same;
            i += same;
            if (i == count) break;
            run = scan::firstEqual(oldRow + i, newRow + i, count - i);
        }
        out = writeSkip(out, static_cast<std::uint32_t>(skip));
        skip = 0;
        if (run <= 8 && i + 8 <= count) {
            // A short run, the common case where much changes: its values
            // are one word. Without three equal values in a row it is one
            // literal, whatever its pairs; with all its values equal, one
            // repeat. Anything else takes the general packer.
            std::uint64_t values = scan::load(newRow + i);
            if (xorValues) values ^= scan::load(oldRow + i);
            const std::uint64_t pairs = scan::exactZeroBytes(values ^ (values >> 8)) & ((1ull << (8 * (run - 1))) - 1);
            if ((pairs & (pairs >> 8)) == 0) {
                *out = static_cast<std::uint8_t>(kLiteral + run);
                storeLow(out + 1, values, run);
                out += 1 + run;
                i += run;
                continue;
            }
            if (pairs == (scan::kHighs & ((1ull << (8 * (run - 1))) - 1))) {
                out[0] = static_cast<std::uint8_t>(kRepeat + run);
                out[1] = static_cast<std::uint8_t>(values);
                out += 2;
                i += run;
                continue;
            }
        }
        if (xorValues) {
            std::uint8_t* values = out + 1;  // after the byte reserved for the code
            std::size_t j = 0;
            for (; j + 8 <= run; j += 8) {
                const std::uint64_t x = scan::load(oldRow + i + j) ^ scan::load(newRow + i + j);
                std::memcpy(values + j, &x, 8);
            }
            for (; j < run; ++j) values[j] = static_cast<std::uint8_t>(oldRow[i + j] ^ newRow[i + j]);
            out = packValues(values, run, out);
        } else {
            out = packValues(newRow + i, run, out);
        }
        i += run;
    }
    return writeSkip(out, static_cast<std::uint32_t>(skip + unchanged));
}

// The rectangle in bytes. The rectangle's rows always take rectBytes bytes of
// codes, so that a reader that knows only the entry parses the body; of those,
// `held` bytes from leftBytes on lie inside the picture's rows and the rest
// (a rectangle that reaches past the row) count as unchanged.
struct ByteRect {
    std::uint16_t rowBytes;
    std::uint16_t rectBytes;
    std::uint16_t leftBytes;
    std::uint16_t held;
    std::uint32_t rows;        // rectangle rows
    std::uint32_t rowsInside;  // of them, rows the picture has
};

ByteRect byteRect(const Picture& oldPicture, const FrameEntry& entry) {
    const std::uint8_t bits = oldPicture.bitsPerPixel;
    ByteRect rect{};
    rect.rowBytes = rowBytes(oldPicture);
    rect.rectBytes = static_cast<std::uint16_t>(static_cast<std::uint16_t>(entry.width * bits + 7) / 8);
    rect.leftBytes = static_cast<std::uint16_t>(static_cast<std::uint16_t>(entry.left * bits + 7) / 8);
    rect.held = rect.leftBytes >= rect.rowBytes
                    ? std::uint16_t{0}
                    : std::min<std::uint16_t>(rect.rectBytes, static_cast<std::uint16_t>(rect.rowBytes - rect.leftBytes));
    rect.rows = entry.height;
    rect.rowsInside =
        entry.top >= oldPicture.height ? 0u : std::min<std::uint32_t>(entry.height, oldPicture.height - entry.top);
    return rect;
}

// Every plane's rows of the rectangle, read in spans of as many rows as the
// sources give at once. Returns false when a span cannot be read. Rows without a byte inside the picture's rows are one skip code each.
bool encodeRows(RowSource& older, RowSource& newer, const ByteRect& rect, std::uint16_t top, std::uint8_t lastPlane,
                std::uint8_t*& out, bool xorValues) {
    const std::size_t unchanged = rect.rectBytes - rect.held;
    const std::uint32_t inside = rect.held == 0 ? 0 : rect.rowsInside;
    const std::uint32_t perSpan = rowsPerSpan(older, newer, rect.held, rect.rowBytes);
    for (unsigned k = 0; k <= lastPlane; ++k) {
        const auto plane = static_cast<std::uint8_t>(k);
        std::uint32_t offset = std::uint32_t{top} * rect.rowBytes + rect.leftBytes;
        for (std::uint32_t i = 0; i < inside;) {
            const std::uint32_t rows = std::min(perSpan, inside - i);
            const std::uint32_t span = (rows - 1) * rect.rowBytes + rect.held;
            const std::uint8_t* oldRows = readSpan(older, plane, offset, span);
            const std::uint8_t* newRows = readSpan(newer, plane, offset, span);
            if (oldRows == nullptr || newRows == nullptr) return false;
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::size_t at = std::size_t{r} * rect.rowBytes;
                out = encodeRow(oldRows + at, newRows + at, rect.held, unchanged, out, xorValues);
            }
            i += rows;
            offset += rows * rect.rowBytes;
        }
        for (std::uint32_t i = inside; i < rect.rows; ++i) out = writeSkip(out, rect.rectBytes);
    }
    return true;
}

}  // namespace

std::uint8_t* packRun(std::uint8_t* runEnd, std::uint16_t count) {
    return packValues(runEnd - count, count, runEnd - count - 1);
}

std::uint32_t encodeBufferBytes(const FrameEntry& entry, std::uint8_t bitsPerPixel, std::uint8_t lastPlane) {
    const std::uint32_t rectBytes = static_cast<std::uint16_t>(static_cast<std::uint16_t>(bitsPerPixel * entry.width) + 7) / 8;
    const std::uint32_t allowance = std::max(rectBytes + 8, (3 * rectBytes + 1) / 2);
    const std::uint64_t size = std::uint64_t{allowance} * (std::uint32_t{lastPlane} + 1) * entry.height;
    // Saturates instead of wrapping, so a caller never sizes a buffer smaller
    // than the body; the ceiling leaves room for rounding up to paragraphs.
    constexpr std::uint32_t kCeiling = 0xFFFFFFF0u;
    return size > kCeiling ? kCeiling : static_cast<std::uint32_t>(size);
}

bool encodeDelta(RowSource& older, RowSource& newer, FrameEntry& entry, Paragraph buffer) {
    entry.length = 0;
    const Picture& oldPicture = *older.picture;
    const ByteRect rect = byteRect(oldPicture, entry);
    if (rect.rectBytes == 0 || rect.rows == 0) return true;
    std::uint8_t* const start = farBytes(buffer);
    std::uint8_t* out = start;
    // Without a byte of the rectangle inside the rows there is nothing to
    // read, so the temporary files are not even opened.
    const bool reading = rect.held != 0 && rect.rowsInside != 0;
    if (reading && !beginRows(older, newer, rect.held, rect.rowsInside, rect.rowBytes)) return false;
    const bool complete = encodeRows(older, newer, rect, entry.top, oldPicture.lastPlane, out, xorMode != 0);
    if (reading) endRows(older, newer);
    if (!complete) return false;
    entry.length = static_cast<std::uint32_t>(out - start);
    return true;
}

bool encodeDelta(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry, Paragraph buffer) {
    RowSource older = rowsInMemory(oldPicture);
    RowSource newer = rowsInMemory(newPicture);
    return encodeDelta(older, newer, entry, buffer);
}

}  // namespace flipr

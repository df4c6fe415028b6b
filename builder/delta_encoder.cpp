#include "builder/delta_encoder.h"

#include <algorithm>
#include <cstring>

#include "builder/byte_scan.h"
#include "builder/plane_bytes.h"
#include "builder/options.h"
#include "builder/slow_mode.h"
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

// Writes the literal code for the `count` bytes at `bytes` at `out`; the
// bytes move first, so the header may land on bytes of their own old place.
std::uint8_t* writeLiteral(std::uint8_t* out, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return out;
    const std::size_t header = literalHeader(count);
    if (out + header != bytes) farMove(farAddressOf(bytes), farAddressOf(out + header), static_cast<std::uint32_t>(count));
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

// Encodes `count` bytes of one rectangle row that both pictures hold,
// followed by `unchanged` bytes that count as unchanged (the part of the
// rectangle beyond the row). Returns the output position after the codes.
std::uint8_t* encodeRow(const std::uint8_t* oldRow, const std::uint8_t* newRow, std::size_t count,
                        std::size_t unchanged, std::uint8_t* out, bool xorValues) {
    std::size_t skip = 0;
    std::size_t i = 0;
    while (i < count) {
        const std::size_t same = scan::firstDifference(oldRow + i, newRow + i, count - i);
        skip += same;
        i += same;
        if (i == count) break;
        const std::size_t run = scan::firstEqual(oldRow + i, newRow + i, count - i);
        out = writeSkip(out, static_cast<std::uint32_t>(skip));
        skip = 0;
        std::uint8_t* values = out + 1;  // after the byte reserved for the code
        if (xorValues) {
            for (std::size_t j = 0; j < run; ++j) values[j] = static_cast<std::uint8_t>(oldRow[i + j] ^ newRow[i + j]);
        } else {
            std::memcpy(values, newRow + i, run);
        }
        out = packRun(values + run, static_cast<std::uint16_t>(run));
        i += run;
    }
    return writeSkip(out, static_cast<std::uint32_t>(skip + unchanged));
}

// The byte-at-a-time form of encodeRow for a row that either picture holds
// only in part; the bytes it lacks read as 0.
std::uint8_t* encodeRowByBytes(const PlaneBytes& oldPlane, const PlaneBytes& newPlane, std::uint32_t start,
                               std::size_t count, std::size_t unchanged, std::uint8_t* out, bool xorValues) {
    std::size_t skip = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t o = oldPlane.at(start + static_cast<std::uint32_t>(i));
        const std::uint8_t n = newPlane.at(start + static_cast<std::uint32_t>(i));
        if (o == n) {
            if (run != 0) out = packRun(out, static_cast<std::uint16_t>(run));
            run = 0;
            ++skip;
            continue;
        }
        if (run == 0) {
            out = writeSkip(out, static_cast<std::uint32_t>(skip));
            skip = 0;
            ++out;  // reserved for the code
        }
        *out++ = xorValues ? static_cast<std::uint8_t>(o ^ n) : n;
        ++run;
    }
    if (run != 0) out = packRun(out, static_cast<std::uint16_t>(run));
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

std::uint8_t* encodeInMemory(const Picture& oldPicture, const Picture& newPicture, const FrameEntry& entry,
                             const ByteRect& rect, std::uint8_t* out, bool xorValues) {
    const std::uint32_t rowStart = std::uint32_t{entry.top} * rect.rowBytes;
    const std::size_t unchanged = rect.rectBytes - rect.held;
    for (unsigned k = 0; k <= oldPicture.lastPlane; ++k) {
        const auto plane = static_cast<std::uint8_t>(k);
        const PlaneBytes oldPlane = planeInMemory(oldPicture, plane);
        const PlaneBytes newPlane = planeInMemory(newPicture, plane);
        std::uint32_t start = rowStart + rect.leftBytes;
        for (std::uint32_t i = 0; i < rect.rows; ++i, start += rect.rowBytes) {
            if (i >= rect.rowsInside) {
                out = writeSkip(out, rect.rectBytes);
                continue;
            }
            const std::uint32_t end = start + rect.held;
            if (end <= oldPlane.held && end <= newPlane.held)
                out = encodeRow(oldPlane.bytes + start, newPlane.bytes + start, rect.held, unchanged, out, xorValues);
            else
                out = encodeRowByBytes(oldPlane, newPlane, start, rect.held, unchanged, out, xorValues);
        }
    }
    return out;
}

// The same from the temporary files: each row's rectangle bytes are read into
// two row buffers; the reads skip the bytes before and after them.
bool encodeSpilled(const Picture& oldPicture, const Picture& newPicture, const FrameEntry& entry,
                   const ByteRect& rect, std::uint8_t*& out, bool xorValues) {
    Paragraph oldRow = farAllocBytesOrDie(rect.held);
    Paragraph newRow = farAllocBytesOrDie(rect.held);
    SpilledFile older;
    SpilledFile newer;
    bool complete = openSpilledPair(older, newer);
    const std::uint32_t rowStart = std::uint32_t{entry.top} * rect.rowBytes;
    const std::size_t unchanged = rect.rectBytes - rect.held;
    for (unsigned k = 0; complete && k <= oldPicture.lastPlane; ++k) {
        const auto plane = static_cast<std::uint8_t>(k);
        std::uint32_t start = rowStart + rect.leftBytes;
        for (std::uint32_t i = 0; complete && i < rect.rows; ++i, start += rect.rowBytes) {
            if (i >= rect.rowsInside) {
                out = writeSkip(out, rect.rectBytes);
                continue;
            }
            complete = readSpilled(older, oldPicture, plane, start, rect.held, oldRow) &&
                       readSpilled(newer, newPicture, plane, start, rect.held, newRow);
            if (complete) out = encodeRow(farBytes(oldRow), farBytes(newRow), rect.held, unchanged, out, xorValues);
        }
    }
    farRelease(oldRow);
    farRelease(newRow);
    closeSpilledPair(older, newer);
    return complete;
}

}  // namespace

std::uint8_t* packRun(std::uint8_t* runEnd, std::uint16_t count) {
    // Codes are written from `out`; the pending literal is [literal, j) and
    // the run's unscanned bytes are [k, end). The codes written when a repeat
    // closes always end at or below k, the first byte after the repeat; when
    // long literal counts would push them past it, the unscanned bytes move
    // up first (into the free buffer after the run).
    std::uint8_t* out = runEnd - count - 1;
    std::uint8_t* literal = out + 1;
    std::uint8_t* end = runEnd;
    std::uint8_t* next = literal;
    for (;;) {
        const std::size_t pairAt = scan::firstEqualPair(next, static_cast<std::size_t>(end - next));
        std::uint8_t* j = next + pairAt;
        if (j == end) break;
        const std::uint8_t value = *j;
        std::uint8_t* k = j + 2;
        k += scan::firstOther(k, static_cast<std::size_t>(end - k), value);
        const auto repeat = static_cast<std::size_t>(k - j);
        const auto pending = static_cast<std::size_t>(j - literal);
        if (repeat > (pending == 0 ? 2u : 3u)) {
            std::uint8_t* codesEnd = out + literalHeader(pending) + pending + repeatCode(repeat);
            if (codesEnd > k && k < end) {
                farMove(farAddressOf(k), farAddressOf(codesEnd), static_cast<std::uint32_t>(end - k));
                end += codesEnd - k;
                k = codesEnd;
            }
            out = writeLiteral(out, literal, pending);
            out = writeRepeat(out, repeat, value);
            literal = k;
        }
        // Otherwise the repeat's bytes stay in the pending literal.
        next = k;
    }
    return writeLiteral(out, literal, static_cast<std::size_t>(end - literal));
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

bool encodeDelta(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry, Paragraph buffer) {
    entry.length = 0;
    const ByteRect rect = byteRect(oldPicture, entry);
    if (rect.rectBytes == 0 || rect.rows == 0) return true;
    std::uint8_t* const start = farBytes(buffer);
    std::uint8_t* out = start;
    const bool xorValues = xorMode != 0;
    if (slowMode != 0 && rect.held != 0 && rect.rowsInside != 0) {
        if (!encodeSpilled(oldPicture, newPicture, entry, rect, out, xorValues)) return false;
    } else if (slowMode != 0) {
        // No byte of the rectangle lies inside the rows: nothing to read.
        for (std::uint32_t i = 0; i < (std::uint32_t{oldPicture.lastPlane} + 1) * rect.rows; ++i)
            out = writeSkip(out, rect.rectBytes);
    } else {
        out = encodeInMemory(oldPicture, newPicture, entry, rect, out, xorValues);
    }
    entry.length = static_cast<std::uint32_t>(out - start);
    return true;
}

}  // namespace flipr

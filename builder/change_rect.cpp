#include "builder/change_rect.h"

#include <algorithm>

#include "builder/byte_scan.h"

namespace flipr {
namespace {

// The changed byte columns and rows found so far (of one plane, or of all).
struct Extent {
    bool any = false;
    std::uint16_t minColumn = 0;
    std::uint16_t maxColumn = 0;
    std::uint16_t minRow = 0;
    std::uint16_t maxRow = 0;

    void fold(const Extent& plane) {
        if (!plane.any) return;
        if (!any) {
            *this = plane;
            return;
        }
        minColumn = std::min(minColumn, plane.minColumn);
        maxColumn = std::max(maxColumn, plane.maxColumn);
        minRow = std::min(minRow, plane.minRow);
        maxRow = std::max(maxRow, plane.maxRow);
    }
};

// Compares `rows` rows that lie rowBytes apart in both stretches, the first
// of them row `firstRow` of the plane, and widens the plane's extent by their
// changes. The first and the last changed byte of the whole stretch give its
// first and last changed rows. Of the rows between, only the columns outside
// the columns found so far can widen the extent, and only those are read:
// the right part of one row and the left part of the next lie side by side,
// so each such pair is one scan.
void compareRows(const std::uint8_t* oldRows, const std::uint8_t* newRows, std::uint16_t rowBytes, std::uint32_t rows,
                 std::uint32_t firstRow, Extent& plane) {
    const std::size_t size = std::size_t{rowBytes} * rows;
    const std::size_t first = scan::firstDifference(oldRows, newRows, size);
    if (first == size) return;
    const std::size_t last = scan::lastDifference(oldRows, newRows, size, first);
    const std::size_t firstChanged = first / rowBytes;
    const std::size_t lastChanged = last / rowBytes;

    std::size_t start = firstChanged * rowBytes;
    std::size_t minColumn = first - start;
    std::size_t maxColumn = scan::lastDifference(oldRows + start, newRows + start, rowBytes, minColumn);
    if (lastChanged != firstChanged) {
        start = lastChanged * rowBytes;
        maxColumn = std::max(maxColumn, last - start);
        minColumn = std::min(minColumn, scan::firstDifference(oldRows + start, newRows + start, rowBytes));
    }
    if (plane.any) {
        minColumn = std::min<std::size_t>(minColumn, plane.minColumn);
        maxColumn = std::max<std::size_t>(maxColumn, plane.maxColumn);
    }
    // Row `row`'s part right of maxColumn, then row + 1's part left of minColumn.
    for (std::size_t row = firstChanged; row < lastChanged; ++row) {
        if (minColumn == 0 && maxColumn + 1 == rowBytes) break;  // nothing can widen it any more
        const std::size_t rowStart = row * rowBytes;
        const std::size_t nextRow = rowStart + rowBytes;
        const std::size_t from = rowStart + maxColumn + 1;
        const std::size_t length = nextRow + minColumn - from;
        const std::size_t found = from + scan::firstDifference(oldRows + from, newRows + from, length);
        if (found == from + length) continue;
        if (found < nextRow) {
            maxColumn = scan::lastDifference(oldRows + rowStart, newRows + rowStart, rowBytes, found - rowStart);
            if (minColumn > 0) minColumn = scan::firstDifference(oldRows + nextRow, newRows + nextRow, minColumn);
        } else {
            minColumn = found - nextRow;
        }
    }
    // Rows arrive in increasing order, so the first changed row of the plane
    // is the one met first.
    const auto top = static_cast<std::uint16_t>(firstRow + firstChanged);
    plane = Extent{true, static_cast<std::uint16_t>(minColumn), static_cast<std::uint16_t>(maxColumn),
                   plane.any ? plane.minRow : top, static_cast<std::uint16_t>(firstRow + lastChanged)};
}

// Every plane of both sources, in spans of as many rows as they give at
// once. Returns false when a span cannot be read.
bool compareSources(RowSource& older, RowSource& newer, std::uint16_t rowBytes, Extent& all) {
    const Picture& oldPicture = *older.picture;
    const std::uint32_t height = oldPicture.height;
    if (!beginRows(older, newer, rowBytes, height, rowBytes)) return false;
    bool complete = true;
    if (rowBytes != 0) {
        const std::uint32_t perSpan = rowsPerSpan(older, newer, rowBytes, rowBytes);
        for (unsigned k = 0; complete && k <= oldPicture.lastPlane; ++k) {
            const auto plane = static_cast<std::uint8_t>(k);
            Extent extent;
            for (std::uint32_t row = 0; complete && row < height;) {
                const std::uint32_t rows = std::min(perSpan, height - row);
                const std::uint32_t offset = row * rowBytes;
                const std::uint8_t* oldRows = readSpan(older, plane, offset, rows * rowBytes);
                const std::uint8_t* newRows = readSpan(newer, plane, offset, rows * rowBytes);
                complete = oldRows != nullptr && newRows != nullptr;
                if (complete) compareRows(oldRows, newRows, rowBytes, rows, row, extent);
                row += rows;
            }
            all.fold(extent);
        }
    }
    endRows(older, newer);
    return complete;
}

}  // namespace

bool findChangeRect(RowSource& older, RowSource& newer, FrameEntry& entry) {
    entry.width = 0;
    entry.height = 0;
    entry.left = 0;
    entry.top = 0;
    const Picture& oldPicture = *older.picture;
    Extent all;
    if (!compareSources(older, newer, rowBytes(oldPicture), all)) return false;
    if (!all.any) return true;

    // A row with a changed byte has at least one byte, so bitsPerPixel is not
    // 0 here. All products stay below 65,536: columns are below 8,192.
    const std::uint16_t bits = oldPicture.bitsPerPixel;
    const auto left = static_cast<std::uint16_t>(all.minColumn * 8u / bits);
    auto right = static_cast<std::uint16_t>((all.maxColumn * 8u + 7u) / bits);
    const bool bytesHoldWholePixels = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (!bytesHoldWholePixels) {
        // Pixels then straddle bytes; ending the rectangle at the row's last
        // pixel still covers the last changed byte and keeps
        // width * bitsPerPixel within 16 bits.
        if (oldPicture.width != 0) right = std::min<std::uint16_t>(right, oldPicture.width - 1);
        right = std::max(right, left);
    }
    entry.left = left;
    entry.width = static_cast<std::uint16_t>(right - left + 1);
    entry.top = all.minRow;
    entry.height = static_cast<std::uint16_t>(all.maxRow - all.minRow + 1);
    return true;
}

bool findChangeRect(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry) {
    RowSource older = rowsInMemory(oldPicture);
    RowSource newer = rowsInMemory(newPicture);
    return findChangeRect(older, newer, entry);
}

}  // namespace flipr

#include "builder/change_rect.h"

#include <algorithm>

#include "builder/byte_scan.h"
#include "builder/plane_bytes.h"
#include "builder/options.h"
#include "builder/slow_mode.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"

namespace flipr {
namespace {

// The changed byte columns and rows found so far (of one plane, or of all).
struct Extent {
    bool any = false;
    std::uint16_t minColumn = 0;
    std::uint16_t maxColumn = 0;
    std::uint16_t minRow = 0;
    std::uint16_t maxRow = 0;

    // Rows arrive in increasing order within a plane.
    void addRow(std::uint16_t row, std::uint16_t first, std::uint16_t last) {
        if (!any) {
            *this = Extent{true, first, last, row, row};
            return;
        }
        minColumn = std::min(minColumn, first);
        maxColumn = std::max(maxColumn, last);
        maxRow = row;
    }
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

// Compares one row of rowBytes bytes held in full by both pictures.
void compareRow(const std::uint8_t* oldRow, const std::uint8_t* newRow, std::uint16_t rowBytes, std::uint16_t row,
                Extent& plane) {
    const std::size_t first = scan::firstDifference(oldRow, newRow, rowBytes);
    if (first == rowBytes) return;
    const std::size_t last = scan::lastDifference(oldRow, newRow, rowBytes, first);
    plane.addRow(row, static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last));
}

// A plane that both pictures hold in full: its rows are one stretch of
// bytes, so the first and the last changed byte of the whole plane give its
// first and last changed rows. Of the rows between, only the columns outside
// the columns found so far can widen the rectangle, and only those are read:
// the right part of one row and the left part of the next lie side by side,
// so each such pair is one scan.
void comparePlane(const std::uint8_t* oldPlane, const std::uint8_t* newPlane, std::uint16_t rowBytes,
                  std::uint16_t height, Extent& extent) {
    const std::size_t size = std::size_t{rowBytes} * height;
    const std::size_t first = scan::firstDifference(oldPlane, newPlane, size);
    if (first == size) return;
    const std::size_t last = scan::lastDifference(oldPlane, newPlane, size, first);
    const std::size_t firstRow = first / rowBytes;
    const std::size_t lastRow = last / rowBytes;

    std::size_t start = firstRow * rowBytes;
    std::size_t minColumn = first - start;
    std::size_t maxColumn = scan::lastDifference(oldPlane + start, newPlane + start, rowBytes, minColumn);
    if (lastRow != firstRow) {
        start = lastRow * rowBytes;
        maxColumn = std::max(maxColumn, last - start);
        minColumn = std::min(minColumn, scan::firstDifference(oldPlane + start, newPlane + start, rowBytes));
    }
    // Row `row`'s part right of maxColumn, then row + 1's part left of minColumn.
    for (std::size_t row = firstRow; row < lastRow; ++row) {
        if (minColumn == 0 && maxColumn + 1 == rowBytes) break;  // nothing can widen it any more
        const std::size_t rowStart = row * rowBytes;
        const std::size_t nextRow = rowStart + rowBytes;
        const std::size_t from = rowStart + maxColumn + 1;
        const std::size_t length = nextRow + minColumn - from;
        const std::size_t found = from + scan::firstDifference(oldPlane + from, newPlane + from, length);
        if (found == from + length) continue;
        if (found < nextRow) {
            maxColumn = scan::lastDifference(oldPlane + rowStart, newPlane + rowStart, rowBytes, found - rowStart);
            if (minColumn > 0) minColumn = scan::firstDifference(oldPlane + nextRow, newPlane + nextRow, minColumn);
        } else {
            minColumn = found - nextRow;
        }
    }
    extent = Extent{true, static_cast<std::uint16_t>(minColumn), static_cast<std::uint16_t>(maxColumn),
                    static_cast<std::uint16_t>(firstRow), static_cast<std::uint16_t>(lastRow)};
}

// A row that either picture holds only in part: the bytes it lacks read as 0.
void compareRowByBytes(const PlaneBytes& oldPlane, const PlaneBytes& newPlane, std::uint32_t rowStart,
                       std::uint16_t rowBytes, std::uint16_t row, Extent& plane) {
    bool any = false;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    for (std::uint16_t column = 0; column < rowBytes; ++column) {
        if (oldPlane.at(rowStart + column) == newPlane.at(rowStart + column)) continue;
        if (!any) first = column;
        any = true;
        last = column;
    }
    if (any) plane.addRow(row, first, last);
}

Extent compareInMemory(const Picture& oldPicture, const Picture& newPicture, std::uint16_t rowBytes) {
    Extent all;
    for (unsigned k = 0; k <= oldPicture.lastPlane; ++k) {
        const auto plane = static_cast<std::uint8_t>(k);
        const PlaneBytes oldPlane = planeInMemory(oldPicture, plane);
        const PlaneBytes newPlane = planeInMemory(newPicture, plane);
        Extent extent;
        const std::uint32_t planeBytes = std::uint32_t{rowBytes} * oldPicture.height;
        if (planeBytes == 0) continue;
        if (planeBytes <= oldPlane.held && planeBytes <= newPlane.held) {
            comparePlane(oldPlane.bytes, newPlane.bytes, rowBytes, oldPicture.height, extent);
        } else {
            std::uint32_t rowStart = 0;
            for (std::uint32_t r = 0; r < oldPicture.height; ++r, rowStart += rowBytes) {
                const auto row = static_cast<std::uint16_t>(r);
                const std::uint32_t rowEnd = rowStart + rowBytes;
                if (rowEnd <= oldPlane.held && rowEnd <= newPlane.held)
                    compareRow(oldPlane.bytes + rowStart, newPlane.bytes + rowStart, rowBytes, row, extent);
                else
                    compareRowByBytes(oldPlane, newPlane, rowStart, rowBytes, row, extent);
            }
        }
        all.fold(extent);
    }
    return all;
}

// The same walk over the temporary files, one row of each at a time.
bool compareSpilled(const Picture& oldPicture, const Picture& newPicture, std::uint16_t rowBytes, Extent& all) {
    Paragraph oldRow = 0;
    Paragraph newRow = 0;
    if (rowBytes != 0 && oldPicture.height != 0) {
        oldRow = farAllocBytesOrDie(rowBytes);
        newRow = farAllocBytesOrDie(rowBytes);
    }
    SpilledFile older;
    SpilledFile newer;
    bool complete = openSpilledPair(older, newer);
    for (unsigned k = 0; complete && k <= oldPicture.lastPlane; ++k) {
        const auto plane = static_cast<std::uint8_t>(k);
        Extent extent;
        std::uint32_t rowStart = 0;
        for (std::uint32_t r = 0; complete && r < oldPicture.height; ++r, rowStart += rowBytes) {
            complete = readSpilled(older, oldPicture, plane, rowStart, rowBytes, oldRow) &&
                       readSpilled(newer, newPicture, plane, rowStart, rowBytes, newRow);
            if (complete) compareRow(farBytes(oldRow), farBytes(newRow), rowBytes, static_cast<std::uint16_t>(r), extent);
        }
        all.fold(extent);
    }
    farRelease(oldRow);
    farRelease(newRow);
    closeSpilledPair(older, newer);
    return complete;
}

}  // namespace

bool findChangeRect(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry) {
    entry.width = 0;
    entry.height = 0;
    entry.left = 0;
    entry.top = 0;
    const std::uint16_t rowBytes = flipr::rowBytes(oldPicture);

    Extent all;
    if (slowMode != 0) {
        if (!compareSpilled(oldPicture, newPicture, rowBytes, all)) return false;
    } else {
        all = compareInMemory(oldPicture, newPicture, rowBytes);
    }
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

}  // namespace flipr

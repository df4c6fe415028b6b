#include "builder/change_rect.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/builder/frame_support.h"

namespace flipr::test {
namespace {

class ChangeRectTest : public FrameTest {
protected:
    FrameEntry find(const Planes& oldPlanes, const Planes& newPlanes, std::uint8_t oldFiller = 0xC3,
                    std::uint8_t newFiller = 0xC3) {
        Picture* oldPicture = makePicture(oldPlanes, oldFiller);
        Picture* newPicture = makePicture(newPlanes, newFiller);
        FrameEntry entry{};
        entry.filePos = 0x11223344;
        entry.length = 0x55667788;
        entry.width = entry.height = entry.left = entry.top = 0xDEAD;  // must all be rewritten
        EXPECT_TRUE(findChangeRect(*oldPicture, *newPicture, entry));
        EXPECT_EQ(entry.filePos, 0x11223344u);
        EXPECT_EQ(entry.length, 0x55667788u);
        freePicture(oldPicture);
        freePicture(newPicture);
        return entry;
    }
};

void expectRect(const FrameEntry& entry, std::uint16_t left, std::uint16_t width, std::uint16_t top,
                std::uint16_t height) {
    EXPECT_EQ(entry.left, left);
    EXPECT_EQ(entry.width, width);
    EXPECT_EQ(entry.top, top);
    EXPECT_EQ(entry.height, height);
}

TEST_F(ChangeRectTest, IdenticalPicturesGiveTheZeroRectangle) {
    struct Geometry {
        std::uint16_t width, height;
        std::uint8_t bits, lastPlane;
    } geometries[] = {
        {8, 5, 1, 0},    // rows of a single byte
        {320, 0, 8, 0},  // no rows
        {0, 10, 8, 0},   // no bytes in a row
        {320, 200, 2, 0}, {640, 480, 1, 3}, {33, 7, 4, 2},
    };
    std::mt19937 random(5);
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(std::to_string(g.width) + "x" + std::to_string(g.height));
        Planes planes(g.width, g.height, g.bits, g.lastPlane);
        for (auto& byte : planes.bytes) byte = static_cast<std::uint8_t>(random());
        expectRect(find(planes, planes), 0, 0, 0, 0);
    }
}

// Bytes between the end of one plane's rows and the next plane carry no
// pixels: a difference there is no change.
TEST_F(ChangeRectTest, BytesBetweenPlanesAreNotCompared) {
    Planes planes(720, 3, 1, 2, 0x5A);  // 270 bytes a plane: 2 filler bytes each
    expectRect(find(planes, planes, 0x00, 0xFF), 0, 0, 0, 0);
}

struct Change {
    unsigned plane, row, column;
};
struct RectCase {
    const char* name;
    std::uint16_t width, height;
    std::uint8_t bits, lastPlane;
    std::vector<Change> changes;
    std::uint16_t left, rectWidth, top, rectHeight;
};

TEST_F(ChangeRectTest, RectanglesFromChangedBytes) {
    const RectCase cases[] = {
        {"1 bpp, column 5 of row 17", 320, 200, 1, 0, {{0, 17, 5}}, 40, 8, 17, 1},
        {"2 bpp, columns 3 and 7 of rows 10 and 12", 320, 200, 2, 0, {{0, 10, 3}, {0, 12, 7}}, 12, 20, 10, 3},
        {"8 bpp, columns 5 to 9", 64, 4, 8, 0, {{0, 2, 9}, {0, 1, 5}}, 5, 5, 1, 2},
        {"4 bpp, one byte", 64, 4, 4, 0, {{0, 3, 31}}, 62, 2, 3, 1},
        {"10 pixels at 1 bpp, second byte of row 1", 10, 3, 1, 0, {{0, 1, 1}}, 8, 8, 1, 1},
        {"128 pixels, four planes", 128, 8, 1, 3, {{2, 5, 1}, {0, 3, 9}}, 8, 72, 3, 3},
        {"first and last byte of a row", 100, 3, 8, 0, {{0, 2, 0}, {0, 2, 99}}, 0, 100, 2, 1},
        {"only the last plane", 64, 9, 1, 3, {{3, 8, 7}}, 56, 8, 8, 1},
        {"last byte of a plane over 64K", 640, 200, 8, 0, {{0, 199, 639}}, 639, 1, 199, 1},
        {"rows far apart in two planes", 16, 30, 8, 1, {{1, 0, 4}, {0, 29, 4}}, 4, 1, 0, 30},
        {"middle rows widen right, then left in the next row",
         16,
         5,
         8,
         0,
         {{0, 0, 5}, {0, 4, 5}, {0, 2, 9}, {0, 3, 1}},
         1,
         9,
         0,
         5},
        {"middle rows widen left only", 300, 6, 8, 0, {{0, 0, 150}, {0, 5, 150}, {0, 3, 0}}, 0, 151, 0, 6},
        {"middle rows widen right only", 300, 6, 8, 0, {{0, 0, 150}, {0, 5, 150}, {0, 1, 299}}, 150, 150, 0, 6},
    };
    std::mt19937 random(17);
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        Planes oldPlanes(c.width, c.height, c.bits, c.lastPlane);
        for (auto& byte : oldPlanes.bytes) byte = static_cast<std::uint8_t>(random());
        Planes newPlanes = oldPlanes;
        for (const Change& change : c.changes) newPlanes.at(change.plane, change.row, change.column) ^= 0x01;
        expectRect(find(oldPlanes, newPlanes), c.left, c.rectWidth, c.top, c.rectHeight);
    }
}

// The byte columns and rows that differ, straight from the definition.
struct ByteExtent {
    bool any = false;
    unsigned minColumn = ~0u, maxColumn = 0, minRow = ~0u, maxRow = 0;
};
ByteExtent changedBytes(const Planes& a, const Planes& b) {
    ByteExtent extent;
    for (unsigned k = 0; k <= a.lastPlane(); ++k)
        for (unsigned row = 0; row < a.height; ++row)
            for (unsigned column = 0; column < a.rowBytes(); ++column)
                if (a.at(k, row, column) != b.at(k, row, column)) {
                    extent.any = true;
                    extent.minColumn = std::min(extent.minColumn, column);
                    extent.maxColumn = std::max(extent.maxColumn, column);
                    extent.minRow = std::min(extent.minRow, row);
                    extent.maxRow = std::max(extent.maxRow, row);
                }
    return extent;
}

// Random widths reach every length of the word-at-a-time scans' tails.
TEST_F(ChangeRectTest, RandomChangesMatchTheByteDefinition) {
    std::mt19937 random(99);
    for (int trial = 0; trial < 500; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::uint8_t bits = static_cast<std::uint8_t>(1u << (random() % 4));
        const auto width = static_cast<std::uint16_t>(1 + random() % 700);
        const auto height = static_cast<std::uint16_t>(1 + random() % 12);
        const auto lastPlane = static_cast<std::uint8_t>(random() % 4);
        Planes oldPlanes(width, height, bits, lastPlane);
        for (auto& byte : oldPlanes.bytes) byte = static_cast<std::uint8_t>(random());
        Planes newPlanes = oldPlanes;
        // Scattered bytes, or a cluster that leaves whole rows and columns alike.
        const unsigned changes = random() % 7;
        const bool cluster = random() % 2 == 0;
        const std::size_t centre = random() % newPlanes.bytes.size();
        for (unsigned i = 0; i < changes; ++i) {
            const std::size_t at =
                cluster ? (centre + (random() % 5) * newPlanes.rowBytes() + random() % 40) : random();
            newPlanes.bytes[at % newPlanes.bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        const ByteExtent expected = changedBytes(oldPlanes, newPlanes);
        const FrameEntry entry = find(oldPlanes, newPlanes);
        if (!expected.any) {
            expectRect(entry, 0, 0, 0, 0);
            continue;
        }
        const unsigned perByte = 8 / bits;
        expectRect(entry, static_cast<std::uint16_t>(expected.minColumn * perByte),
                   static_cast<std::uint16_t>((expected.maxColumn - expected.minColumn + 1) * perByte),
                   static_cast<std::uint16_t>(expected.minRow),
                   static_cast<std::uint16_t>(expected.maxRow - expected.minRow + 1));
    }
}

// Bits per pixel that do not divide a byte: the rectangle's bytes, as the
// encoder computes them, still hold every changed byte and stay within 16
// bits even at the widest rows.
TEST_F(ChangeRectTest, OddBitsPerPixelStillCoverEveryChangedByte) {
    std::mt19937 random(3);
    struct Geometry {
        std::uint16_t width;
        std::uint8_t bits;
    } geometries[] = {{10, 3}, {37, 5}, {100, 6}, {9361, 7}, {255, 200}, {40, 12}};
    for (const Geometry& g : geometries) {
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE("width " + std::to_string(g.width) + " bpp " + std::to_string(g.bits));
            Planes oldPlanes(g.width, 2, g.bits, 0);
            for (auto& byte : oldPlanes.bytes) byte = static_cast<std::uint8_t>(random());
            Planes newPlanes = oldPlanes;
            const unsigned first = random() % oldPlanes.rowBytes();
            // Every fourth trial changes the row's last byte.
            const unsigned last =
                trial % 4 == 0 ? oldPlanes.rowBytes() - 1u : first + random() % (oldPlanes.rowBytes() - first);
            newPlanes.at(0, 1, first) ^= 0x80;
            newPlanes.at(0, 1, last) ^= 0x01;
            const FrameEntry entry = find(oldPlanes, newPlanes);
            ASSERT_GE(entry.width, 1);
            ASSERT_LE(std::uint32_t{entry.width} * g.bits + 7, 0xFFFFu);
            const unsigned leftBytes = (entry.left * g.bits + 7u) / 8;
            const unsigned rectBytes = (entry.width * g.bits + 7u) / 8;
            EXPECT_LE(leftBytes, first);
            EXPECT_GE(leftBytes + rectBytes, last + 1);
        }
    }
}

// The old geometry applies to both pictures; what the new picture does not
// hold reads as 0, never as the bytes that follow its block.
TEST_F(ChangeRectTest, NewPictureOfAnotherGeometryIsReadOnlyWithinItsBlock) {
    Planes oldPlanes(32, 8, 8, 3, 0);
    Planes smaller(32, 2, 8, 0, 0);
    Picture* oldPicture = makePicture(oldPlanes, 0);
    Picture* newPicture = makePicture(smaller, 0);
    const Paragraph after = farAllocBytes(8192);
    ASSERT_NE(after, 0);
    std::memset(farBytes(after), 0xEE, 8192);
    FrameEntry entry{};
    ASSERT_TRUE(findChangeRect(*oldPicture, *newPicture, entry));
    expectRect(entry, 0, 0, 0, 0);

    // A picture record without a block holds nothing either.
    Paragraph pixels = newPicture->pixels;
    newPicture->pixels = 0;
    farBytes(oldPicture->pixels + 3 * oldPicture->planeParagraphs)[32 * 7 + 31] = 0x01;  // plane 3, row 7, column 31
    ASSERT_TRUE(findChangeRect(*oldPicture, *newPicture, entry));
    expectRect(entry, 31, 1, 7, 1);
    newPicture->pixels = pixels;

    Paragraph release = after;
    farRelease(release);
    freePicture(oldPicture);
    freePicture(newPicture);
}

}  // namespace
}  // namespace flipr::test

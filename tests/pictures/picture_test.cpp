// The picture record and its memory: plane layout for the model's sizes and
// the limits of its 16-bit counts.
#include "pictures/picture.h"

#include <gtest/gtest.h>

#include <string>

#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/inspect.h"
#include "runtime/near_pool.h"
#include "runtime/runtime_start.h"
#include "tests/support/blocks.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::blockParagraphs;
using test::Ending;
using test::endingOf;
using test::farInUse;
using test::nearInUse;
using test::overflowText;

// A fresh machine whose far arena is already found, so that the free-memory
// figures are known before the first request of a test.
void startMachine(unsigned memoryTop = 0xA000) {
    ASSERT_TRUE(startReaders(memoryTop));
    Paragraph probe = farAllocOrDie(1);
    farRelease(probe);
}

class PictureMemory : public ::testing::Test {
protected:
    void SetUp() override { startMachine(); }
};

TEST(RowBytes, IsTakenIn16Bits) {
    struct Case {
        std::uint16_t width;
        std::uint8_t bits;
        std::uint16_t rowBytes;
    };
    const Case cases[] = {
        {320, 2, 80}, {720, 1, 90}, {321, 1, 41}, {1, 1, 1},
        {7, 1, 1},    {9, 1, 2},    {3, 4, 2},    {8191, 8, 8191},  // the longest row the model holds
        {8192, 8, 0},                                               // 65,543 wraps to 7 before the division
    };
    for (const Case& c : cases) EXPECT_EQ(rowBytesOf(c.width, c.bits), c.rowBytes) << c.width << " x " << int(c.bits);
}

TEST(PictureFits, RefusesSizesThat16BitCountsCannotHold) {
    struct Case {
        std::uint16_t width, height;
        std::uint8_t bits, lastPlane;
        bool fits;
        const char* why;
    };
    const Case cases[] = {
        {640, 350, 1, 3, true, "four EGA planes"},
        {8191, 1, 8, 0, true, "width * bits + 7 = 65,535"},
        {8192, 1, 8, 0, false, "row length wraps"},
        {65528, 1, 1, 0, true, "widest 1-bit row"},
        {65529, 1, 1, 0, false, "65,536 wraps to 0"},
        {256, 65535, 8, 0, false, "plane paragraphs beyond 16 bits (a naive sum wraps)"},
        {128, 65535, 1, 0, true, "plane of 65,535 paragraphs"},
        {128, 65535, 1, 1, false, "two such planes"},
        {128, 2048, 8, 2, true, "3 x 16,384 paragraphs"},
        {128, 2048, 8, 3, false, "4 x 16,384 paragraphs = 65,536, wraps to 0"},
        {1, 1, 0, 0, false, "no bits per pixel"},
    };
    for (const Case& c : cases) EXPECT_EQ(pictureFits(c.width, c.height, c.bits, c.lastPlane), c.fits) << c.why;
}

TEST_F(PictureMemory, AllocLaysOutPlanesByParagraphs) {
    struct Case {
        std::uint16_t width, height;
        std::uint8_t bits, lastPlane;
        std::uint16_t planeParagraphs, blockParagraphs;
    };
    const Case cases[] = {
        {320, 200, 2, 0, 1000, 1000},
        {720, 348, 1, 0, 1958, 1958},  // 31,320 bytes: the last 8 of the plane carry no pixels
        {321, 1, 1, 0, 3, 3},          // 41 bytes
        {640, 350, 1, 3, 1750, 7000},  // plane 3 at paragraph 5,250
        {1, 1, 1, 7, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Picture* picture = allocPicture(c.width, c.height, c.bits, c.lastPlane);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        EXPECT_EQ(picture->bitsPerPixel, c.bits);
        EXPECT_EQ(picture->lastPlane, c.lastPlane);
        EXPECT_EQ(picture->originX, 0);
        EXPECT_EQ(picture->originY, 0);
        EXPECT_EQ(picture->palette, 0);
        EXPECT_EQ(picture->planeParagraphs, c.planeParagraphs);
        ASSERT_NE(picture->pixels, 0);
        EXPECT_EQ(blockParagraphs(picture->pixels), c.blockParagraphs);
        // The record itself lives in the near pool.
        const NearPtr record = nearOffsetOf(picture);
        EXPECT_GE(record, heapBase());
        EXPECT_LT(record, heapTop());
        EXPECT_TRUE(nearInUse(record));
        freePicture(picture);
    }
}

TEST_F(PictureMemory, FreeReleasesPixelsPaletteAndRecordAndClearsTheVariable) {
    Picture* picture = allocPicture(16, 4, 8, 1);
    picture->palette = nearAllocOrDie(49);
    const Paragraph pixels = picture->pixels;
    const NearPtr palette = picture->palette;
    const NearPtr record = nearOffsetOf(picture);
    freePicture(picture);
    EXPECT_EQ(picture, nullptr);
    EXPECT_FALSE(farInUse(pixels));
    EXPECT_FALSE(nearInUse(palette));
    EXPECT_FALSE(nearInUse(record));

    freePicture(picture);  // a second free of the cleared variable does nothing
    EXPECT_EQ(picture, nullptr);
}

TEST_F(PictureMemory, FreeOfAPictureWithoutPixelsLeavesOtherBlocksAlone) {
    // Slow mode drops the pixel block first; the far block taken after it
    // must survive the picture's release.
    Picture* picture = allocPicture(16, 4, 8, 0);
    farRelease(picture->pixels);
    EXPECT_EQ(picture->pixels, 0);
    const Paragraph other = farAllocOrDie(10);
    const NearPtr record = nearOffsetOf(picture);
    freePicture(picture);
    EXPECT_EQ(picture, nullptr);
    EXPECT_FALSE(nearInUse(record));
    EXPECT_TRUE(farInUse(other));
}

TEST_F(PictureMemory, AllocOfAGeometryThatDoesNotFitEndsWithoutAWrappedBlock) {
    struct Case {
        std::uint16_t width, height;
        std::uint8_t bits, lastPlane;
        unsigned kilobytes;
    };
    const Case cases[] = {
        {128, 2048, 8, 3, 1024},  // 65,536 paragraphs: the 16-bit product would be 0
        {128, 2048, 8, 4, 1280},  // 81,920 paragraphs: would wrap to 16,384
        {8192, 1, 8, 0, 1024},    // row length wraps: reported as unservable
        {1, 1, 0, 0, 1024},       // no bits per pixel
    };
    for (const Case& c : cases) {
        const std::uint16_t freeBefore = farLargestFree();
        const std::uint16_t nearBefore = nearFreeSpace();
        const Ending ending = endingOf([&] { allocPicture(c.width, c.height, c.bits, c.lastPlane); });
        EXPECT_EQ(ending.code, 1) << c.width << " x " << c.height;
        EXPECT_EQ(ending.output, overflowText(c.kilobytes)) << c.width << " x " << c.height;
        EXPECT_EQ(farLargestFree(), freeBefore);
        EXPECT_EQ(nearFreeSpace(), nearBefore);
    }
}

TEST(PictureMemoryLow, AllocEndsWithTheOverflowMessageWhenPixelsDoNotFit) {
    startMachine(0x1800);
    const std::uint16_t freeKilobytes = static_cast<std::uint16_t>(farLargestFree() / 64);
    // 320 x 200 x 8 bits: 4,000 paragraphs, more than this machine has.
    const Ending ending = endingOf([] { allocPicture(320, 200, 8, 0); });
    EXPECT_EQ(ending.code, 1);
    EXPECT_EQ(ending.output, "External Memory allocation overflow, 63k requested,  " + std::to_string(freeKilobytes) +
                                 "k free\r\n\r\n");
}

}  // namespace
}  // namespace flipr

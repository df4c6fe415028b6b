// The picture record and its memory: plane layout for the model's sizes, the
// limits of its 16-bit counts, release helpers that clear their variable, and
// byte requests that never wrap into a smaller block.
#include "pictures/picture.h"

#include <gtest/gtest.h>

#include <string>

#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/near_pool.h"
#include "runtime/startup_memory.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::CapturedOutput;
using test::ProgramExit;
using test::ThrowingExit;

// Data paragraphs of the far block a handle names.
std::uint16_t blockParagraphs(Paragraph handle) { return Mcb(static_cast<Paragraph>(handle - 1)).size(); }
bool farInUse(Paragraph handle) { return Mcb(static_cast<Paragraph>(handle - 1)).owner() != 0; }
// A near block in use has its header's link pointing at the header itself.
bool nearInUse(NearPtr pointer) {
    const auto header = static_cast<NearPtr>(pointer - sizeof(NearBlockHeader));
    return nearRecord<NearBlockHeader>(header)->link == header;
}

// A fresh machine whose far arena is already found, so that the free-memory
// figures are known before the first request of a test.
void startMachine(unsigned memoryTop = 0xA000) {
    ASSERT_TRUE(startRuntime(memoryTop));
    resetPictureReaders();
    Paragraph probe = farAllocOrDie(1);
    farRelease(probe);
}

class PictureMemory : public ::testing::Test {
protected:
    void SetUp() override { startMachine(); }
};

// What ends the program, and what it printed on the way.
struct Ending {
    int code = -1;
    std::string output;
};

template <class Action>
Ending endingOf(Action action) {
    ThrowingExit exits;
    CapturedOutput out;
    Ending ending;
    try {
        action();
    } catch (const ProgramExit& e) {
        ending.code = e.code;
    }
    ending.output = out.text();
    return ending;
}

std::string overflowText(unsigned requestedKilobytes) {
    return "External Memory allocation overflow, " + std::to_string(requestedKilobytes) + "k requested,  " +
           std::to_string(farLargestFree() / 64) + "k free\r\n\r\n";
}

TEST(RowBytes, IsTakenIn16Bits) {
    struct Case {
        std::uint16_t width;
        std::uint8_t bits;
        std::uint16_t rowBytes;
    };
    const Case cases[] = {
        {320, 2, 80}, {720, 1, 90}, {321, 1, 41}, {1, 1, 1}, {7, 1, 1}, {9, 1, 2}, {3, 4, 2},
        {8191, 8, 8191},  // the longest row the model holds
        {8192, 8, 0},     // 65,543 wraps to 7 before the division
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowBytesOf(c.width, c.bits), c.rowBytes) << c.width << " x " << int(c.bits);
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
    for (const Case& c : cases)
        EXPECT_EQ(pictureFits(c.width, c.height, c.bits, c.lastPlane), c.fits) << c.why;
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

TEST_F(PictureMemory, ReleaseHelpersFreeOnceAndClear) {
    Paragraph far = farAllocOrDie(3);
    NearPtr near = nearAllocOrDie(8);
    const Paragraph farWas = far;
    const NearPtr nearWas = near;
    farRelease(far);
    nearRelease(near);
    EXPECT_EQ(far, 0);
    EXPECT_EQ(near, 0);
    EXPECT_FALSE(farInUse(farWas));
    EXPECT_FALSE(nearInUse(nearWas));

    // Blocks taken again at the same places stay taken through the second
    // release of the already cleared variables.
    Paragraph farAgain = farAllocOrDie(3);
    NearPtr nearAgain = nearAllocOrDie(8);
    ASSERT_EQ(farAgain, farWas);
    ASSERT_EQ(nearAgain, nearWas);
    farRelease(far);
    nearRelease(near);
    EXPECT_EQ(far, 0);
    EXPECT_EQ(near, 0);
    EXPECT_TRUE(farInUse(farAgain));
    EXPECT_TRUE(nearInUse(nearAgain));
}

TEST_F(PictureMemory, ByteRequestsRoundUpToParagraphs) {
    struct Case {
        std::uint32_t bytes;
        std::uint16_t paragraphs;
    };
    const Case cases[] = {{1, 1}, {16, 1}, {17, 2}, {65505, 4095}, {65520, 4095}};
    for (const Case& c : cases) {
        Paragraph plain = farAllocBytes(c.bytes);
        Paragraph orDie = farAllocBytesOrDie(c.bytes);
        ASSERT_NE(plain, 0) << c.bytes;
        ASSERT_NE(orDie, 0) << c.bytes;
        EXPECT_EQ(blockParagraphs(plain), c.paragraphs) << c.bytes;
        EXPECT_EQ(blockParagraphs(orDie), c.paragraphs) << c.bytes;
        farRelease(plain);
        farRelease(orDie);
    }
}

TEST_F(PictureMemory, ByteRequestsAbove65520AreRefusedNotWrapped) {
    const std::uint16_t freeBefore = farLargestFree();
    for (std::uint32_t bytes : {65521u, 65535u, 65536u, 65537u, 0x100000u, 0xFFFFFFFFu})
        EXPECT_EQ(farAllocBytes(bytes), 0) << bytes;
    EXPECT_EQ(farLargestFree(), freeBefore) << "a refused request took memory";
}

TEST_F(PictureMemory, PlainByteRequestReturnsZeroWhenMemoryIsShort) {
    const Paragraph all = farAllocOrDie(farLargestFree());
    EXPECT_EQ(farAllocBytes(16), 0);
    farFree(all);
}

TEST_F(PictureMemory, OrDieByteRequestsAbove65520EndWithTheRealRequest) {
    struct Case {
        std::uint32_t bytes;
        unsigned kilobytes;
    };
    const Case cases[] = {
        {65521, 64},          // 4,096 paragraphs: would have been served, but not in 16 bits
        {0x100000, 1024},     // 65,536 paragraphs
        {0x200000, 2048},
        {0xFFFFFFFF, 65535},  // beyond what the message can show
    };
    for (const Case& c : cases) {
        const std::uint16_t freeBefore = farLargestFree();
        const Ending ending = endingOf([&] { farAllocBytesOrDie(c.bytes); });
        EXPECT_EQ(ending.code, 1) << c.bytes;
        EXPECT_EQ(ending.output, overflowText(c.kilobytes)) << c.bytes;
        EXPECT_EQ(farLargestFree(), freeBefore) << c.bytes;
    }
}

TEST_F(PictureMemory, OrDieByteRequestEndsLikeTheFarAllocatorWhenMemoryIsShort) {
    const Paragraph all = farAllocOrDie(farLargestFree());
    const Ending mine = endingOf([] { farAllocBytesOrDie(65520); });
    const Ending allocator = endingOf([] { farAllocOrDie(4095); });
    EXPECT_EQ(mine.code, 1);
    EXPECT_EQ(mine.output, overflowText(64));
    EXPECT_EQ(mine.output, allocator.output);
    farFree(all);
}

TEST_F(PictureMemory, OverflowTextMatchesTheFarAllocatorsOwn) {
    // Same request size through both paths: 65,535 paragraphs cannot be
    // served by the allocator, and 1 MiB of bytes is refused before it.
    const Ending allocator = endingOf([] { farAllocOrDie(0xFFFF); });
    const Ending mine = endingOf([] { farAllocBytesOrDie(0xFFFF0); });
    EXPECT_EQ(allocator.code, 1);
    EXPECT_EQ(mine.code, 1);
    EXPECT_EQ(mine.output, allocator.output);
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
    EXPECT_EQ(ending.output, "External Memory allocation overflow, 63k requested,  " +
                                 std::to_string(freeKilobytes) + "k free\r\n\r\n");
}

}  // namespace
}  // namespace flipr

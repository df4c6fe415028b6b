// The allocators' helpers: release helpers that clear their variable, and
// byte-count requests that never wrap into a smaller block.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "runtime/far_memory.h"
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
class BlockRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startRuntime());
        Paragraph probe = farAllocOrDie(1);
        farRelease(probe);
    }
};

TEST_F(BlockRequests, ReleaseHelpersFreeOnceAndClear) {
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

TEST_F(BlockRequests, ByteRequestsRoundUpToParagraphs) {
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

TEST_F(BlockRequests, ByteRequestsAbove65520AreRefusedNotWrapped) {
    const std::uint16_t freeBefore = farLargestFree();
    for (std::uint32_t bytes : {65521u, 65535u, 65536u, 65537u, 0x100000u, 0xFFFFFFFFu})
        EXPECT_EQ(farAllocBytes(bytes), 0) << bytes;
    EXPECT_EQ(farLargestFree(), freeBefore) << "a refused request took memory";
}

TEST_F(BlockRequests, PlainByteRequestReturnsZeroWhenMemoryIsShort) {
    const Paragraph all = farAllocOrDie(farLargestFree());
    EXPECT_EQ(farAllocBytes(16), 0);
    farFree(all);
}

TEST_F(BlockRequests, OrDieByteRequestsAbove65520EndWithTheRealRequest) {
    struct Case {
        std::uint32_t bytes;
        unsigned kilobytes;
    };
    const Case cases[] = {
        {65521, 64},       // 4,096 paragraphs: would have been served, but not in 16 bits
        {0x100000, 1024},  // 65,536 paragraphs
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

TEST_F(BlockRequests, OrDieByteRequestEndsLikeTheFarAllocatorWhenMemoryIsShort) {
    const Paragraph all = farAllocOrDie(farLargestFree());
    const Ending mine = endingOf([] { farAllocBytesOrDie(65520); });
    const Ending allocator = endingOf([] { farAllocOrDie(4095); });
    EXPECT_EQ(mine.code, 1);
    EXPECT_EQ(mine.output, overflowText(64));
    EXPECT_EQ(mine.output, allocator.output);
    farFree(all);
}

TEST_F(BlockRequests, OverflowTextMatchesTheFarAllocatorsOwn) {
    // Same request size through both paths: 65,535 paragraphs cannot be
    // served by the allocator, and 1 MiB of bytes is refused before it.
    const Ending allocator = endingOf([] { farAllocOrDie(0xFFFF); });
    const Ending mine = endingOf([] { farAllocBytesOrDie(0xFFFF0); });
    EXPECT_EQ(allocator.code, 1);
    EXPECT_EQ(mine.code, 1);
    EXPECT_EQ(mine.output, allocator.output);
}

}  // namespace
}  // namespace flipr

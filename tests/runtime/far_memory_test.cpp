// Far blocks over the simulated chain of memory control blocks: handles and
// chain shapes for the allocator's edge cases, its messages, the paragraph
// copy, and damaged chains.
#include "runtime/far_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/system_memory.h"
#include "runtime/file_layer.h"
#include "runtime/inspect.h"
#include "runtime/near_pool.h"
#include "runtime/runtime_start.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::CapturedOutput;
using test::ProgramExit;
using test::ThrowingExit;

struct Block {
    char signature;
    bool used;
    std::uint16_t size;
    bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Block& b) {
    return out << b.signature << (b.used ? " used " : " free ") << b.size;
}

// The chain from `from` to its "Z" block, as the headers' bytes say.
std::vector<Block> chainFrom(Paragraph from) {
    std::vector<Block> blocks;
    for (Paragraph at = from; blocks.size() < 1000;) {
        const std::uint8_t* h = farBytes(at);
        const auto size = static_cast<std::uint16_t>(h[3] | (h[4] << 8));
        const bool used = (h[1] | h[2]) != 0;
        blocks.push_back({static_cast<char>(h[0]), used, size});
        if (h[0] != 'M') break;
        at = static_cast<Paragraph>(at + 1 + size);
    }
    return blocks;
}

// Where the near data area ends after start-up: the header of the free block
// that follows the program's own block.
Paragraph areaEnd() { return Mcb(kFirstMcb).next(); }

// A machine whose free memory above the program is `freeParagraphs` long
// (in one "Z" block after start-up).
void startWithFree(unsigned freeParagraphs) {
    ASSERT_TRUE(startRuntime());
    const unsigned top = areaEnd() + 1 + freeParagraphs;
    // Memory tops above the display memory are beyond start-up's choice;
    // build such a machine the way start-up does.
    if (top > kDisplayMemory) {
        const Paragraph end = areaEnd();
        resetMachine(static_cast<Paragraph>(top));
        resetFileLayer();
        resetFarMemory();
        resetNearPool();
        ASSERT_EQ(sysResize(kProgramBlock, static_cast<std::uint16_t>(end - kProgramBlock)), 0);
    } else {
        ASSERT_TRUE(startRuntime(top));
    }
    ASSERT_EQ(chainFrom(areaEnd()), (std::vector<Block>{{'Z', false, static_cast<std::uint16_t>(freeParagraphs)}}));
}

// One free block of `total` paragraphs, then a claimed block that leaves a
// free last block of exactly `largest` paragraphs.
void leaveLargestFree(std::uint16_t total, std::uint16_t largest) {
    farFree(farAlloc(1));
    ASSERT_EQ(farLargestFree(), total);
    if (largest < total) {
        ASSERT_NE(farAlloc(static_cast<std::uint16_t>(total - largest - 1)), 0);
    } else {
        ASSERT_EQ(largest, 0);
        ASSERT_NE(farAlloc(total), 0);
    }
    ASSERT_EQ(farLargestFree(), largest);
}

class FarMemory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startRuntime()); }
    ThrowingExit exitHook;
};

TEST_F(FarMemory, FirstUseProbesAndHandsOutBlocksInAddressOrder) {
    const Paragraph start = areaEnd();
    const std::uint16_t rest = static_cast<std::uint16_t>(memoryTop() - start - 1);
    EXPECT_EQ(arenaStart(), 0);
    EXPECT_EQ(farLargestFree(), 0);  // no arena yet

    const Paragraph first = farAlloc(30);
    EXPECT_EQ(arenaStart(), start);
    EXPECT_EQ(first, start + 1);
    const Paragraph second = farAlloc(40);
    EXPECT_EQ(second, first + 30 + 1);
    // The probe's released block is still a block of its own.
    EXPECT_EQ(chainFrom(start), (std::vector<Block>{{'M', true, 30},
                                                    {'M', true, 40},
                                                    {'M', false, 100 - 30 - 1 - 40 - 1},
                                                    {'Z', false, static_cast<std::uint16_t>(rest - 101)}}));
    // Claimed blocks carry the program's identifier; the program's own block
    // is untouched.
    EXPECT_EQ(Mcb(static_cast<Paragraph>(first - 1)).owner(), programId());
    EXPECT_EQ(chainFrom(kFirstMcb).front(), (Block{'M', true, static_cast<std::uint16_t>(start - kProgramBlock)}));
}

TEST_F(FarMemory, AllocationNeverMergesButAnyReleaseOrLargestFreePassDoes) {
    // After the probe: a free block of 100 followed by a free last block of
    // 120; 150 fits neither, but fits their union of 221.
    for (bool byRelease : {false, true}) {
        SCOPED_TRACE(byRelease ? "release" : "largest free pass");
        startWithFree(221);
        Paragraph small = 0;
        if (byRelease) {
            small = farAlloc(10);
            ASSERT_NE(small, 0);
        }
        EXPECT_EQ(farAlloc(150), 0);
        if (byRelease) {
            farFree(small);
        } else {
            EXPECT_EQ(farLargestFree(), 221);
        }
        EXPECT_EQ(chainFrom(arenaStart()), (std::vector<Block>{{'Z', false, 221}}));
        EXPECT_EQ(farAlloc(150), arenaStart() + 1);
        EXPECT_EQ(chainFrom(arenaStart()), (std::vector<Block>{{'M', true, 150}, {'Z', false, 70}}));
    }
}

TEST_F(FarMemory, ClaimingSplitsOrTakesTheWholeBlock) {
    struct Case {
        const char* what;
        std::uint16_t request;
        std::vector<Block> chain;  // from the arena start afterwards
    };
    // After the probe: a free block of 100 and a free last block of 120.
    const std::vector<Case> cases = {
        {"one paragraph more than the request leaves a bare header",
         99,
         {{'M', true, 99}, {'M', false, 0}, {'Z', false, 120}}},
        {"exact fit", 100, {{'M', true, 100}, {'Z', false, 120}}},
        {"last block split: the rest stays last", 110, {{'M', false, 100}, {'M', true, 110}, {'Z', false, 9}}},
        {"last block taken whole stays last", 120, {{'M', false, 100}, {'Z', true, 120}}},
        {"too big for the last block", 121, {{'M', false, 100}, {'Z', false, 120}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startWithFree(221);
        const Paragraph handle = farAlloc(c.request);
        const Paragraph start = areaEnd();
        if (c.request > 120) {
            EXPECT_EQ(handle, 0);
        } else {
            EXPECT_EQ(handle, c.request <= 100 ? start + 1 : start + 102);
        }
        EXPECT_EQ(chainFrom(start), c.chain);
    }
}

TEST_F(FarMemory, TheWalkSkipsBlocksInUseAndABareHeader) {
    startWithFree(221);
    const Paragraph start = areaEnd();
    ASSERT_EQ(farAlloc(99), start + 1);  // leaves a bare header behind it
    EXPECT_EQ(farAlloc(5), start + 1 + 99 + 1 + 1);
    // A free last block too small for the request, everything before it in
    // use: no block.
    EXPECT_EQ(farAlloc(115), 0);
    EXPECT_EQ(farAlloc(114), start + 1 + 99 + 1 + 1 + 5 + 1);
    EXPECT_EQ(chainFrom(start),
              (std::vector<Block>{{'M', true, 99}, {'M', false, 0}, {'M', true, 5}, {'Z', true, 114}}));
    EXPECT_EQ(farAlloc(1), 0);
}

TEST_F(FarMemory, ReleasingAdjacentBlocksInEitherOrderLeavesOneBlock) {
    for (bool firstLow : {true, false}) {
        SCOPED_TRACE(firstLow);
        startWithFree(221);
        const Paragraph a = farAlloc(30);
        const Paragraph b = farAlloc(40);
        const Paragraph c = farAlloc(20);
        ASSERT_EQ(c, b + 41);
        farFree(firstLow ? a : b);
        farFree(firstLow ? b : a);
        // The probe block's free tail (7) and the last block merge too.
        EXPECT_EQ(chainFrom(arenaStart()),
                  (std::vector<Block>{{'M', false, 30 + 40 + 1}, {'M', true, 20}, {'Z', false, 7 + 120 + 1}}));
        EXPECT_EQ(farLargestFree(), 128);
    }
}

TEST_F(FarMemory, OverflowMessagesInKilobytes) {
    struct Case {
        std::uint16_t request;
        std::uint16_t largestFree;
        const char* figures;
    };
    const Case cases[] = {
        {1, 0, "1k requested,  0k free"},
        {64, 63, "1k requested,  0k free"},
        {65, 64, "2k requested,  1k free"},
        {40001, 40000, "626k requested,  625k free"},
        {65535, 40000, "1024k requested,  625k free"},
    };
    constexpr std::uint16_t kTotal = 50000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        startWithFree(kTotal);
        leaveLargestFree(kTotal, c.largestFree);
        CapturedOutput out;
        try {
            farAllocOrDie(c.request);
            ADD_FAILURE() << "returned";
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.code, 1);
        }
        EXPECT_EQ(out.text(), std::string("External Memory allocation overflow, ") + c.figures + "\r\n\r\n");
    }
}

TEST_F(FarMemory, AllocOrDieHandsOutTheSameBlocksAsAlloc) {
    const Paragraph a = farAllocOrDie(10);
    EXPECT_EQ(a, areaEnd() + 1);
    EXPECT_EQ(farAllocOrDie(5), a + 11);
}

TEST_F(FarMemory, ProbeFailureLeavesTheArenaUnknownAndIsRetried) {
    // The system has given all free memory away: the probe fails.
    std::uint16_t error = 0;
    const Paragraph other = sysAllocate(static_cast<std::uint16_t>(memoryTop() - areaEnd() - 1), error);
    ASSERT_NE(other, 0);
    EXPECT_EQ(farAlloc(1), 0);
    EXPECT_EQ(arenaStart(), 0);
    EXPECT_EQ(farLargestFree(), 0);
    {
        CapturedOutput out;
        EXPECT_THROW(farAllocOrDie(1), ProgramExit);
        EXPECT_EQ(out.text(), "External Memory allocation overflow, 1k requested,  0k free\r\n\r\n");
    }
    ASSERT_EQ(sysRelease(other), 0);
    EXPECT_EQ(farAlloc(1), other);
    EXPECT_EQ(arenaStart(), other - 1);
}

TEST_F(FarMemory, ProbeNeedsAHundredParagraphs) {
    // The smallest machine that starts leaves 95 free paragraphs.
    ASSERT_TRUE(startRuntime(0x0BF0));
    ASSERT_EQ(chainFrom(areaEnd()), (std::vector<Block>{{'Z', false, 0x5F}}));
    EXPECT_EQ(farAlloc(1), 0);
    EXPECT_EQ(arenaStart(), 0);
    startWithFree(100);
    EXPECT_EQ(farAlloc(100), areaEnd() + 1);
}

void fillPattern(Paragraph at, std::uint32_t bytes, std::uint8_t seed) {
    for (std::uint32_t i = 0; i < bytes; ++i)
        conventionalMemory()[at * 16u + i] = static_cast<std::uint8_t>(seed + i * 13);
}

bool holdsPattern(Paragraph at, std::uint32_t bytes, std::uint8_t seed) {
    for (std::uint32_t i = 0; i < bytes; ++i)
        if (conventionalMemory()[at * 16u + i] != static_cast<std::uint8_t>(seed + i * 13)) return false;
    return true;
}

TEST_F(FarMemory, ResizeWithZeroMovesABlockDownIntoTheFreeBlockBeforeIt) {
    const Paragraph a = farAlloc(30);
    const Paragraph b = farAlloc(40);
    farAlloc(20);
    fillPattern(b, 40 * 16, 7);
    farFree(a);
    const Paragraph moved = farResizeOrDie(b, 0);
    EXPECT_EQ(moved, a);
    EXPECT_TRUE(holdsPattern(moved, 40 * 16, 7));
    EXPECT_EQ(chainFrom(arenaStart()).at(0), (Block{'M', true, 40}));
    EXPECT_EQ(chainFrom(arenaStart()).at(1), (Block{'M', false, 30}));
    EXPECT_EQ(chainFrom(arenaStart()).at(2), (Block{'M', true, 20}));
}

TEST_F(FarMemory, ResizeShrinksInPlaceAndGrowsByMovingUp) {
    const Paragraph a = farAlloc(50);
    const Paragraph guard = farAlloc(10);
    fillPattern(a, 50 * 16, 3);
    EXPECT_EQ(farResizeOrDie(a, 20), a);
    EXPECT_TRUE(holdsPattern(a, 20 * 16, 3));
    EXPECT_EQ(chainFrom(arenaStart()).at(1), (Block{'M', false, 29}));
    // Too big for the hole below the guard: moves past it, contents with it.
    const Paragraph grown = farResizeOrDie(a, 60);
    EXPECT_EQ(grown, guard + 10 + 1);
    EXPECT_TRUE(holdsPattern(grown, 20 * 16, 3));
    EXPECT_EQ(chainFrom(arenaStart()).at(0), (Block{'M', false, 50}));
    EXPECT_EQ(chainFrom(arenaStart()).at(2), (Block{'M', true, 60}));
}

TEST_F(FarMemory, ResizeOfNoBlockReturnsNoBlock) {
    const Paragraph a = farAlloc(5);
    const std::vector<Block> before = chainFrom(arenaStart());
    CapturedOutput out;
    EXPECT_EQ(farResizeOrDie(0, 10), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(chainFrom(arenaStart()), before);
    farFree(0);  // names no block either
    EXPECT_EQ(chainFrom(arenaStart()), before);
    EXPECT_EQ(Mcb(static_cast<Paragraph>(a - 1)).owner(), programId());
}

TEST_F(FarMemory, ResizeOverflowMessage) {
    startWithFree(221);
    const Paragraph a = farAlloc(10);
    CapturedOutput out;
    try {
        farResizeOrDie(a, 300);
        ADD_FAILURE() << "returned";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    // The released block is part of the largest free block reported.
    EXPECT_EQ(out.text(), "External Memory reallocation overflow, 5k requested,  3k free\r\n\r\n");
}

// A reference for the copy: byte by byte in ascending address order.
void referenceCopy(std::vector<std::uint8_t>& memory, Paragraph source, Paragraph destination,
                   std::uint32_t paragraphs) {
    for (std::uint32_t i = 0; i < paragraphs * 16; ++i) memory[destination * 16u + i] = memory[source * 16u + i];
}

TEST_F(FarMemory, CopyParagraphsInAscendingOrder) {
    struct Case {
        const char* what;
        Paragraph source;
        Paragraph destination;
        std::uint16_t paragraphs;
    };
    const Case cases[] = {
        {"apart", 0x2000, 0x4000, 5},
        {"odd part, then one whole 64 KiB piece", 0x2000, 0x5000, 4097},
        {"two whole pieces", 0x2000, 0x5000, 8192},
        {"down over itself", 0x2001, 0x2000, 4100},
        {"up over itself repeats the first paragraph", 0x2000, 0x2001, 3},
        {"up over itself across pieces", 0x2000, 0x3000, 8192},
        {"same place", 0x2000, 0x2000, 100},
        {"nothing", 0x2000, 0x4000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(startRuntime());
        fillPattern(0x1800, 0x7000 * 16, 0x21);
        std::vector<std::uint8_t> expected(conventionalMemory(), conventionalMemory() + kConventionalBytes);
        referenceCopy(expected, c.source, c.destination, c.paragraphs);
        farCopyParagraphs(c.source, c.destination, c.paragraphs);
        EXPECT_EQ(std::memcmp(conventionalMemory(), expected.data(), kConventionalBytes), 0);
    }
}

TEST_F(FarMemory, CopyFromOrToTheEndOfTheAddressSpaceStaysInMemory) {
    fillPattern(0xFF00, 0x100 * 16 + 0x10, 0x33);
    farCopyParagraphs(0xFFFF, 0x1000, 0xFFFF);
    EXPECT_EQ(std::memcmp(farBytes(0x1000), farBytes(0xFFFF), 16), 0);
    farCopyParagraphs(0x1000, 0xFFFF, 0xFFFF);
    EXPECT_EQ(std::memcmp(farBytes(0x1000), farBytes(0xFFFF), 16), 0);
}

// Damage to one header ends every walk there: nothing past it is handed
// out, merged or written.
TEST_F(FarMemory, ADamagedChainEndsTheWalk) {
    struct Case {
        const char* what;
        void (*damage)(Paragraph header);
    };
    const Case cases[] = {
        {"unknown signature", [](Paragraph h) { Mcb(h).setSignature('X'); }},
        {"size past the top of memory", [](Paragraph h) { Mcb(h).setSize(0xF000); }},
        {"size that wraps the paragraph number",
         [](Paragraph h) { Mcb(h).setSize(static_cast<std::uint16_t>(0x10000 - h)); }},
        {"free last block past the top",
         [](Paragraph h) {
             Mcb(h).setOwner(0);
             Mcb(h).setSignature('Z');
             Mcb(h).setSize(0xF000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(startRuntime());
        const Paragraph a = farAlloc(30);
        const Paragraph b = farAlloc(40);
        c.damage(static_cast<Paragraph>(b - 1));
        const std::vector<std::uint8_t> before(conventionalMemory(), conventionalMemory() + kConventionalBytes);
        EXPECT_EQ(farAlloc(200), 0);
        EXPECT_EQ(farLargestFree(), 0);
        EXPECT_EQ(std::memcmp(conventionalMemory(), before.data(), kConventionalBytes), 0);
        // The sound part before the damage still works.
        farFree(a);
        EXPECT_EQ(farLargestFree(), 30);
        EXPECT_EQ(farAlloc(30), a);
    }
}

TEST(FarAddresses, ParagraphsForRoundsUpInSixteenBits) {
    struct Case {
        std::uint32_t bytes;
        std::uint16_t paragraphs;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{16, 1}, Case{17, 2}, Case{31320, 1958}, Case{65520, 4095},
                         Case{0xFFFF0, 0xFFFF}, Case{0xFFFF1, 0}, Case{0xFFFFFFFF, 0}}) {
        EXPECT_EQ(paragraphsFor(c.bytes), c.paragraphs) << c.bytes;
    }
}

TEST(FarAddresses, SplitLinearGivesParagraphAndOffset) {
    struct Case {
        std::uint32_t position;
        Paragraph paragraph;
        std::uint16_t offset;
    };
    for (const Case c :
         {Case{0, 0, 0}, Case{15, 0, 15}, Case{16, 1, 0}, Case{0x12345, 0x1234, 5}, Case{0xFFFFF, 0xFFFF, 15}}) {
        const FarAddress a = splitLinear(c.position);
        EXPECT_EQ(a.paragraph, c.paragraph) << c.position;
        EXPECT_EQ(a.offset, c.offset) << c.position;
    }
}

TEST_F(FarMemory, MoveOverlappingBothWays) {
    const Paragraph block = farAllocBytes(64);
    ASSERT_NE(block, 0);
    std::uint8_t* bytes = farBytes(block);
    for (int direction = 0; direction < 2; ++direction) {
        for (int i = 0; i < 64; ++i) bytes[i] = static_cast<std::uint8_t>(i);
        // Up by 2 across a paragraph boundary, or down by 3.
        const std::uint16_t from = direction == 0 ? 10 : 13, to = direction == 0 ? 12 : 10;
        farMove(FarAddress{block, from}, FarAddress{block, to}, 20);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(bytes[to + i], from + i) << "direction " << direction;
    }
    Paragraph release = block;
    farRelease(release);
}

TEST_F(FarMemory, NearHelpersCopyFarMemory) {
    std::vector<std::uint8_t> contents(300);
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<std::uint8_t>(i * 7 + 1);
    nearToFar(FarAddress{0x5000, 7}, contents.data(), 300);
    EXPECT_EQ(std::vector<std::uint8_t>(farBytes(0x5000, 7), farBytes(0x5000, 7) + 300), contents);
    std::vector<std::uint8_t> back(300);
    farToNear(FarAddress{0x5000, 7}, back.data(), 300);
    EXPECT_EQ(back, contents);
    // The same linear address named another way.
    farToNear(FarAddress{0x5001, 0}, back.data(), 10);
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 10),
              std::vector<std::uint8_t>(contents.begin() + 9, contents.begin() + 19));
}

}  // namespace
}  // namespace flipr

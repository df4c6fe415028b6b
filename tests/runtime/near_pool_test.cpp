// The near pool over the simulated data area: exact heap tops, header bytes
// and free-list shapes for the allocator's edge cases, its messages, and a
// randomised run against a model of the blocks.
#include "runtime/near_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "runtime/inspect.h"
#include "runtime/runtime_start.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::CapturedOutput;
using test::ProgramExit;
using test::ThrowingExit;

// Header fields read as the bytes they are in the data area.
std::uint16_t word(NearPtr at) { return static_cast<std::uint16_t>(nearBytes(at)[0] | (nearBytes(at)[1] << 8)); }
std::uint16_t linkOf(NearPtr data) { return word(static_cast<NearPtr>(data - 4)); }
std::uint16_t sizeOf(NearPtr data) { return word(static_cast<NearPtr>(data - 2)); }
NearPtr headerOf(NearPtr data) { return static_cast<NearPtr>(data - 4); }

// The free list as (header, size) pairs, in list order.
std::vector<std::pair<NearPtr, std::uint16_t>> freeBlocks() {
    std::vector<std::pair<NearPtr, std::uint16_t>> blocks;
    for (NearPtr at = freeListFirst(); at != 0 && blocks.size() < 10000; at = word(at))
        blocks.emplace_back(at, word(static_cast<NearPtr>(at + 2)));
    return blocks;
}

using FreeList = std::vector<std::pair<NearPtr, std::uint16_t>>;

class NearPool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startRuntime()); }
    ThrowingExit exitHook;
};

TEST_F(NearPool, StartsEmptyJustAboveTheZeroedStaticData) {
    // The even address right after the 40 bytes of zero-initialised data.
    EXPECT_EQ(heapBase(), 0x0818);
    EXPECT_EQ(heapTop(), heapBase());
    EXPECT_EQ(freeListFirst(), 0);
    EXPECT_EQ(nearFreeSpace(), stackPosition() - heapBase() - kStackReserve);
}

TEST_F(NearPool, FirstAllocationGrowsTheHeapFromItsBase) {
    struct Case {
        std::uint16_t request;
        std::uint16_t reserved;
    };
    for (const Case c : {Case{1, 2}, Case{2, 2}, Case{7, 8}, Case{100, 100}, Case{0, 0}}) {
        SCOPED_TRACE(c.request);
        ASSERT_TRUE(startRuntime());
        const NearPtr p = nearAlloc(c.request);
        EXPECT_EQ(p, heapBase() + 4);
        EXPECT_EQ(heapTop(), heapBase() + 4 + c.reserved);
        const std::uint8_t header[] = {
            0x18, 0x08,                                   // link: the header's own address
            static_cast<std::uint8_t>(c.reserved), 0x00,  // size
        };
        EXPECT_EQ(std::memcmp(nearBytes(heapBase()), header, sizeof header), 0);
    }
}

TEST_F(NearPool, AllocOrDieZeroesExactlyTheRequestedBytes) {
    std::memset(nearBytes(heapBase()), 0xAA, 16);
    const NearPtr p = nearAllocOrDie(1);
    EXPECT_EQ(sizeOf(p), 2);
    EXPECT_EQ(nearBytes(p)[0], 0x00);
    EXPECT_EQ(nearBytes(p)[1], 0xAA);  // the spare byte is not the caller's

    const NearPtr q = nearAllocOrDie(5);
    EXPECT_EQ(q, p + 6);
    EXPECT_EQ(std::vector<std::uint8_t>(nearBytes(q), nearBytes(q) + 6),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0xAA}));
}

TEST_F(NearPool, ReleasingTheTopBlocksGivesTheHeapBackInEitherOrder) {
    for (bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst);
        ASSERT_TRUE(startRuntime());
        const NearPtr a = nearAlloc(10);
        const NearPtr b = nearAlloc(20);
        ASSERT_EQ(b, a + 10 + 4);
        ASSERT_EQ(heapTop(), b + 20);
        if (topFirst) {
            nearFree(b);
            EXPECT_EQ(heapTop(), headerOf(b));
            EXPECT_EQ(freeListFirst(), 0);
            nearFree(a);
        } else {
            nearFree(a);
            EXPECT_EQ(heapTop(), b + 20);
            EXPECT_EQ(freeBlocks(), (FreeList{{headerOf(a), 10}}));
            nearFree(b);  // merges with a, then the whole goes back
        }
        EXPECT_EQ(heapTop(), heapBase());
        EXPECT_EQ(freeListFirst(), 0);
    }
}

TEST_F(NearPool, ReleasingBetweenTwoFreeBlocksLeavesOneSpanningAllThree) {
    const NearPtr a = nearAlloc(10);
    const NearPtr b = nearAlloc(20);
    const NearPtr c = nearAlloc(30);
    const NearPtr guard = nearAlloc(2);
    std::memset(nearBytes(b), 0x5C, 20);
    nearFree(a);
    nearFree(c);
    EXPECT_EQ(freeBlocks(), (FreeList{{headerOf(a), 10}, {headerOf(c), 30}}));
    nearFree(b);
    EXPECT_EQ(freeBlocks(), (FreeList{{headerOf(a), 10 + 20 + 30 + 8}}));
    EXPECT_EQ(heapTop(), guard + 2);
    // Only headers are written on release: b's data keeps its bytes.
    EXPECT_EQ(std::count(nearBytes(b), nearBytes(b) + 20, 0x5C), 20);
    EXPECT_EQ(linkOf(guard), headerOf(guard));
}

TEST_F(NearPool, ReleaseKeepsTheListOrderedAndMergesOnlyNeighbours) {
    std::vector<NearPtr> blocks;
    for (int i = 0; i < 6; ++i) blocks.push_back(nearAlloc(8));
    // Release out of address order; the list stays ascending.
    for (int i : {4, 0, 2}) nearFree(blocks[i]);
    EXPECT_EQ(freeBlocks(), (FreeList{{headerOf(blocks[0]), 8}, {headerOf(blocks[2]), 8}, {headerOf(blocks[4]), 8}}));
    nearFree(blocks[3]);  // joins 2, 3 and 4
    EXPECT_EQ(freeBlocks(), (FreeList{{headerOf(blocks[0]), 8}, {headerOf(blocks[2]), 8 + 8 + 8 + 8}}));
    nearFree(blocks[5]);  // joins the top free block, then all of it goes back
    EXPECT_EQ(freeBlocks(), (FreeList{{headerOf(blocks[0]), 8}}));
    EXPECT_EQ(heapTop(), headerOf(blocks[2]));
}

// A free block of `holeSize` data bytes at the bottom of the heap, kept off
// the heap top by a block in use above it.
NearPtr makeHole(std::uint16_t holeSize) {
    const NearPtr hole = nearAlloc(holeSize);
    nearAlloc(2);
    nearFree(hole);
    return hole;
}

TEST_F(NearPool, FirstFitSplitsOrTakesTheWholeBlock) {
    struct Case {
        const char* what;
        std::uint16_t hole;
        std::uint16_t request;
        std::uint16_t blockSize;  // size given to the caller's block
        FreeList rest;            // free list afterwards, relative to the hole's header
    };
    const Case cases[] = {
        {"size n + 4 leaves a bare header", 12, 8, 8, {{4 + 8, 0}}},
        {"size n + 2 is taken whole", 10, 8, 10, {}},
        {"odd request, size n + 3", 12, 9, 12, {}},
        {"exact fit", 8, 8, 8, {}},
        {"larger hole is split", 40, 10, 10, {{4 + 10, 40 - 10 - 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(startRuntime());
        const NearPtr hole = makeHole(c.hole);
        const NearPtr top = heapTop();
        const NearPtr p = nearAlloc(c.request);
        EXPECT_EQ(p, hole);
        EXPECT_EQ(linkOf(p), headerOf(p));
        EXPECT_EQ(sizeOf(p), c.blockSize);
        FreeList expected;
        for (auto [offset, size] : c.rest) expected.emplace_back(static_cast<NearPtr>(headerOf(hole) + offset), size);
        EXPECT_EQ(freeBlocks(), expected);
        EXPECT_EQ(heapTop(), top);  // no growth
    }
}

TEST_F(NearPool, FirstFitTakesTheLowestBlockThatHoldsTheRequest) {
    const NearPtr small = nearAlloc(6);
    nearAlloc(2);
    const NearPtr large1 = nearAlloc(30);
    nearAlloc(2);
    const NearPtr large2 = nearAlloc(30);
    nearAlloc(2);
    for (NearPtr p : {small, large1, large2}) nearFree(p);
    EXPECT_EQ(nearAlloc(20), large1);
    EXPECT_EQ(nearAlloc(6), small);
    EXPECT_EQ(nearAlloc(30), large2);
    // The split-off rest of large1 (6 bytes) is all that is left.
    EXPECT_EQ(freeBlocks(), (FreeList{{static_cast<NearPtr>(large1 + 20), 6}}));
}

void fillPattern(NearPtr p, std::uint16_t count, std::uint8_t seed) {
    for (std::uint16_t i = 0; i < count; ++i) nearBytes(p)[i] = static_cast<std::uint8_t>(seed + i * 7);
}

bool holdsPattern(NearPtr p, std::uint16_t count, std::uint8_t seed) {
    for (std::uint16_t i = 0; i < count; ++i)
        if (nearBytes(p)[i] != static_cast<std::uint8_t>(seed + i * 7)) return false;
    return true;
}

TEST_F(NearPool, ReallocMovesABlockDownIntoAHoleBelowIt) {
    const NearPtr hole = nearAlloc(40);
    const NearPtr block = nearAlloc(20);
    const NearPtr guard = nearAlloc(2);
    nearFree(hole);
    fillPattern(block, 20, 3);
    const NearPtr moved = nearRealloc(block, 0);
    EXPECT_EQ(moved, hole);
    EXPECT_TRUE(holdsPattern(moved, 20, 3));
    EXPECT_EQ(linkOf(moved), headerOf(moved));
    EXPECT_EQ(sizeOf(moved), 20);
    // The hole and the released block became one free block behind it.
    EXPECT_EQ(freeBlocks(), (FreeList{{static_cast<NearPtr>(moved + 20), 40}}));
    EXPECT_EQ(heapTop(), guard + 2);
}

TEST_F(NearPool, ReallocMovesIntoAMergedHoleThatOverlapsTheBlock) {
    // A hole too small for the block alone: the released block joins it and
    // the contents slide down over their own old place.
    const NearPtr hole = nearAlloc(6);
    const NearPtr block = nearAlloc(40);
    nearAlloc(2);
    nearFree(hole);
    fillPattern(block, 40, 11);
    const NearPtr moved = nearRealloc(block, 0);
    EXPECT_EQ(moved, hole);
    EXPECT_TRUE(holdsPattern(moved, 40, 11));
    EXPECT_EQ(freeBlocks(), (FreeList{{static_cast<NearPtr>(moved + 40), 6}}));
}

TEST_F(NearPool, ReallocShrinksInPlace) {
    // The block as the only candidate, with a block in use above it: the
    // cut-off tail stays as a free block.
    {
        const NearPtr block = nearAlloc(40);
        const NearPtr guard = nearAlloc(2);
        fillPattern(block, 40, 5);
        EXPECT_EQ(nearRealloc(block, 9), block);
        EXPECT_EQ(sizeOf(block), 10);
        EXPECT_TRUE(holdsPattern(block, 10, 5));
        EXPECT_EQ(freeBlocks(), (FreeList{{static_cast<NearPtr>(block + 10), 40 - 10 - 4}}));
        EXPECT_EQ(heapTop(), guard + 2);
    }
    // The block at the top of the heap: the tail goes back to the heap top.
    ASSERT_TRUE(startRuntime());
    {
        const NearPtr below = nearAlloc(8);
        const NearPtr block = nearAlloc(40);
        fillPattern(block, 40, 9);
        EXPECT_EQ(nearRealloc(block, 12), block);
        EXPECT_EQ(heapTop(), block + 12);
        EXPECT_TRUE(holdsPattern(block, 12, 9));
        EXPECT_EQ(freeListFirst(), 0);
        EXPECT_EQ(linkOf(below), headerOf(below));
    }
}

TEST_F(NearPool, ReallocGrowsAtTheTopOrMovesUpToTheTop) {
    const NearPtr low = nearAlloc(16);
    const NearPtr top = nearAlloc(16);
    fillPattern(low, 16, 1);
    fillPattern(top, 16, 2);
    // At the top: given back, then taken again from the same place.
    EXPECT_EQ(nearRealloc(top, 100), top);
    EXPECT_EQ(heapTop(), top + 100);
    EXPECT_TRUE(holdsPattern(top, 16, 2));
    // Below a block in use and too big for any hole: moves to the heap top.
    const NearPtr moved = nearRealloc(low, 64);
    EXPECT_EQ(moved, top + 100 + 4);
    EXPECT_TRUE(holdsPattern(moved, 16, 1));
    EXPECT_EQ(freeBlocks(), (FreeList{{headerOf(low), 16}}));
}

TEST_F(NearPool, ReallocThatCannotPlaceTheBlockReleasesIt) {
    const NearPtr low = nearAlloc(16);
    const NearPtr block = nearAlloc(16);
    EXPECT_EQ(nearRealloc(block, 0xF000), 0);
    EXPECT_EQ(heapTop(), headerOf(block));  // released and given back
    EXPECT_EQ(nearRealloc(low, 0xFFFF), 0);
    EXPECT_EQ(heapTop(), heapBase());
    EXPECT_EQ(freeListFirst(), 0);
}

TEST_F(NearPool, GrowthNeedsTheReserveBelowTheStackWhileFreeBlocksStillServe) {
    const NearPtr hole = makeHole(32);
    // Take the gap down to exactly the reserve.
    const std::uint16_t room = nearFreeSpace();
    ASSERT_NE(nearAlloc(static_cast<std::uint16_t>(room - 4)), 0);
    EXPECT_EQ(nearFreeSpace(), 0);
    EXPECT_EQ(stackPosition() - heapTop(), kStackReserve);
    const NearPtr top = heapTop();
    EXPECT_EQ(nearAlloc(34), 0);  // bigger than the hole: needs growth
    EXPECT_EQ(growHeap(2), 0);
    EXPECT_EQ(heapTop(), top);
    EXPECT_EQ(nearAlloc(20), hole);  // fits the hole
    EXPECT_EQ(nearAlloc(8), hole + 20 + 4);
}

TEST_F(NearPool, GrowthStopsExactlyAtTheReserve) {
    const std::uint16_t room = nearFreeSpace();
    ASSERT_GT(room, 8);
    // One even step more than the room fails; the room itself succeeds.
    EXPECT_EQ(growHeap(static_cast<std::uint16_t>(room + 1)), 0);
    EXPECT_EQ(growHeap(static_cast<std::uint16_t>(room + 2)), 0);
    EXPECT_EQ(growHeap(room), heapBase());
    EXPECT_EQ(heapTop(), heapBase() + room);
    EXPECT_EQ(nearFreeSpace(), 0);
}

TEST_F(NearPool, FreeSpaceFollowsTheStackAndNeverWraps) {
    const std::uint16_t atStart = nearFreeSpace();
    setStackDepth(static_cast<std::uint16_t>(stackDepth() + 100));
    EXPECT_EQ(nearFreeSpace(), atStart - 100);
    // A stack that came within the reserve of the heap top.
    setStackDepth(static_cast<std::uint16_t>(stackTop() - heapTop() - 100));
    EXPECT_EQ(nearFreeSpace(), 0);
    EXPECT_EQ(nearAlloc(2), 0);
    // A stack below the heap top.
    setStackDepth(static_cast<std::uint16_t>(stackTop() - heapTop() + 50));
    EXPECT_EQ(nearFreeSpace(), 0);
    EXPECT_EQ(nearAlloc(2), 0);
}

TEST_F(NearPool, RequestsTooLargeForAnyBlockFail) {
    for (std::uint16_t request : {std::uint16_t{0xFFFF}, std::uint16_t{0xFFFE}, std::uint16_t{0xFD01}}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(nearAlloc(request), 0);
        EXPECT_EQ(heapTop(), heapBase());
    }
}

TEST_F(NearPool, AllocOrDieOverflowMessage) {
    const std::uint16_t room = nearFreeSpace();
    CapturedOutput out;
    try {
        nearAllocOrDie(static_cast<std::uint16_t>(room - 3));  // needs room + 2 with its header
        FAIL() << "returned";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(out.text(), "Internal Memory allocation overflow, " + std::to_string(room - 3) + " bytes requested,  " +
                              std::to_string(room) + " bytes free\r\n\r\n");
    EXPECT_EQ(heapTop(), heapBase());
}

TEST_F(NearPool, OverflowMessageWithAFullPool) {
    ASSERT_NE(growHeap(nearFreeSpace()), 0);
    CapturedOutput out;
    EXPECT_THROW(nearAllocOrDie(65535), ProgramExit);
    EXPECT_EQ(out.text(), "Internal Memory allocation overflow, 65535 bytes requested,  0 bytes free\r\n\r\n");
}

// Each pointer that is not a block in use ends the program with the same
// message, and the pool is left as it was.
TEST_F(NearPool, ReleasingAnythingButABlockInUseIsRefused) {
    const NearPtr a = nearAlloc(10);
    const NearPtr b = nearAlloc(20);
    const NearPtr last = nearAlloc(30);
    nearFree(a);
    // Header-shaped words that name themselves but are no blocks of the heap:
    // at the heap top, above it, and inside the last block with a size that
    // runs past the top.
    const auto selfNamed = [](NearPtr at, std::uint16_t size) {
        nearRecord<NearBlockHeader>(at)->link = at;
        nearRecord<NearBlockHeader>(at)->size = size;
    };
    selfNamed(heapTop(), 8);
    selfNamed(static_cast<NearPtr>(heapTop() + 60), 8);
    selfNamed(static_cast<NearPtr>(last + 20), 8);
    struct Case {
        const char* what;
        NearPtr pointer;
    };
    const Case cases[] = {
        {"block already free", a},
        {"inside a block", static_cast<NearPtr>(b + 4)},
        {"odd address", static_cast<NearPtr>(b + 1)},
        {"null", 0},
        {"below the heap", 0x0100},
        {"header straddles heapBase", static_cast<NearPtr>(heapBase() + 2)},
        {"data at the heap top", heapTop()},
        {"header at the heap top", static_cast<NearPtr>(heapTop() + 4)},
        {"above the heap", static_cast<NearPtr>(heapTop() + 64)},
        {"block running past the top", static_cast<NearPtr>(last + 24)},
        {"top of the address space", 0xFFFE},
    };
    const std::vector<std::uint8_t> before(nearBytes(0), nearBytes(0) + kNearAreaBytes);
    const NearPtr top = heapTop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedOutput out;
        try {
            nearFree(c.pointer);
            ADD_FAILURE() << "returned";
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.code, 1);
        }
        EXPECT_EQ(out.text(), "Internal memory deallocation error in free()\r\n");
        EXPECT_EQ(heapTop(), top);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), nearBytes(0)));
    }
}

TEST_F(NearPool, DoubleReleaseOfTheTopBlockIsRefused) {
    nearAlloc(10);
    const NearPtr top = nearAlloc(10);
    nearFree(top);
    CapturedOutput out;
    EXPECT_THROW(nearFree(top), ProgramExit);
    EXPECT_EQ(out.text(), "Internal memory deallocation error in free()\r\n");
}

TEST_F(NearPool, ReallocOfABlockNotInUseIsRefused) {
    const NearPtr a = nearAlloc(10);
    nearAlloc(10);
    nearFree(a);
    CapturedOutput out;
    EXPECT_THROW(nearRealloc(a, 0), ProgramExit);
    EXPECT_EQ(out.text(), "Internal memory deallocation error in free()\r\n");
}

// Random allocations, releases and resizes against a model of the blocks in
// use: contents survive, the blocks tile the heap, and the free list stays
// ascending with no two free blocks adjacent and none touching the top.
TEST_F(NearPool, RandomUseKeepsThePoolConsistent) {
    std::mt19937 random(12345);
    struct Live {
        std::uint16_t size;
        std::uint8_t seed;
    };
    std::map<NearPtr, Live> live;
    for (int step = 0; step < 20000; ++step) {
        const int action = static_cast<int>(random() % 10);
        if (action < 5 || live.empty()) {
            const auto size = static_cast<std::uint16_t>(random() % (random() % 8 == 0 ? 2000 : 64));
            const NearPtr p = nearAlloc(size);
            if (p == 0) continue;
            ASSERT_FALSE(live.count(p));
            const auto seed = static_cast<std::uint8_t>(random());
            fillPattern(p, size, seed);
            live[p] = {size, seed};
        } else {
            auto it = live.begin();
            std::advance(it, static_cast<long>(random() % live.size()));
            const NearPtr p = it->first;
            const Live block = it->second;
            ASSERT_TRUE(holdsPattern(p, block.size, block.seed)) << "step " << step;
            live.erase(it);
            if (action < 8) {
                nearFree(p);
            } else {
                const auto size = static_cast<std::uint16_t>(random() % 3 == 0 ? 0 : random() % 400);
                const NearPtr q = nearRealloc(p, size);
                if (q == 0) continue;
                const std::uint16_t kept = size == 0 ? block.size : std::min(block.size, size);
                ASSERT_TRUE(holdsPattern(q, kept, block.seed)) << "step " << step;
                const std::uint16_t now = size == 0 ? block.size : size;
                fillPattern(q, now, block.seed);
                live[q] = {now, block.seed};
            }
        }
        if (step % 50 != 0) continue;
        // Walk the heap's blocks from its base.
        const FreeList free = freeBlocks();
        std::map<NearPtr, std::uint16_t> freeAt(free.begin(), free.end());
        ASSERT_EQ(freeAt.size(), free.size());
        ASSERT_TRUE(std::is_sorted(free.begin(), free.end()));
        NearPtr at = heapBase();
        bool previousFree = false;
        std::size_t inUse = 0;
        while (at < heapTop()) {
            const bool isFree = freeAt.count(at) != 0;
            if (!isFree) {
                ASSERT_EQ(word(at), at) << "step " << step;
                ASSERT_TRUE(live.count(static_cast<NearPtr>(at + 4))) << "step " << step;
                ++inUse;
            }
            ASSERT_FALSE(isFree && previousFree) << "adjacent free blocks, step " << step;
            previousFree = isFree;
            at = static_cast<NearPtr>(at + 4 + word(static_cast<NearPtr>(at + 2)));
        }
        ASSERT_EQ(at, heapTop());
        ASSERT_FALSE(previousFree) << "free block at the heap top, step " << step;
        ASSERT_EQ(inUse, live.size());
    }
}

}  // namespace
}  // namespace flipr

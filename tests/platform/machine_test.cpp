// The simulated machine's memory: the chain of memory control blocks it
// starts with, the system's memory service over it, and the reach of the
// host views.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/system_memory.h"

namespace flipr {
namespace {

struct Block {
    char signature;
    std::uint16_t owner;
    std::uint16_t size;
    bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Block& b) {
    return out << b.signature << " owner " << b.owner << " size " << b.size;
}

std::vector<Block> chain() {
    std::vector<Block> blocks;
    for (Mcb block(kFirstMcb); blocks.size() < 100; block = Mcb(block.next())) {
        blocks.push_back({block.signature(), block.owner(), block.size()});
        if (!block.valid() || block.last()) break;
    }
    return blocks;
}

TEST(Machine, ResetLoadsTheProgramIntoOneLastBlock) {
    for (Paragraph top : {Paragraph{0xA000}, Paragraph{0x1000}}) {
        resetMachine(top);
        EXPECT_EQ(memoryTop(), top);
        const std::uint8_t header[] = {
            'Z',  // last block
            0x01,
            0x02,                                                   // owner: the program
            static_cast<std::uint8_t>(top - kProgramBlock),         // size, low byte
            static_cast<std::uint8_t>((top - kProgramBlock) >> 8),  // size, high byte
        };
        EXPECT_EQ(std::memcmp(farBytes(kFirstMcb), header, sizeof header), 0);
        EXPECT_EQ(programId(), kProgramBlock);
        EXPECT_EQ(Mcb(kFirstMcb).next(), top);
        EXPECT_EQ(stackDepth(), kStackDepth);
        EXPECT_EQ(stackTop(), (kStaticDataBytes / 16 + 0x400) * 16);
        EXPECT_EQ(stackPosition(), stackTop() - kStackDepth);
    }
}

TEST(Machine, ResetClearsBothMemories) {
    resetMachine();
    farBytes(0x5000)[3] = 0x77;
    nearBytes(0x1234)[0] = 0x77;
    resetMachine();
    EXPECT_EQ(farBytes(0x5000)[3], 0);
    EXPECT_EQ(nearBytes(0x1234)[0], 0);
}

TEST(Machine, McbViewEditsTheHeaderBytes) {
    resetMachine();
    Mcb block(0x3000);
    block.setSignature('M');
    block.setOwner(0xBEEF);
    block.setSize(0x1234);
    const std::uint8_t header[] = {
        'M',         // another block follows
        0xEF, 0xBE,  // owner
        0x34, 0x12,  // size
        0x00,        // unused bytes stay
    };
    EXPECT_EQ(std::memcmp(farBytes(0x3000), header, sizeof header), 0);
    EXPECT_EQ(block.next(), 0x3000 + 1 + 0x1234);
    EXPECT_TRUE(block.valid());
    EXPECT_FALSE(block.last());
    block.setSignature('X');
    EXPECT_FALSE(block.valid());
}

TEST(Machine, HostViewsReachEveryAddress) {
    resetMachine();
    EXPECT_EQ(farBytes(0x1234, 5), conventionalMemory() + 0x12345);
    EXPECT_EQ(farBytes(FarAddress{0x1234, 5}), farBytes(0x1234, 5));
    // The highest paragraph-and-offset address and a 64 KiB near transfer
    // from the highest offset stay inside the host arrays.
    *farBytes(0xFFFF, 0xFFFF) = 1;
    EXPECT_EQ(conventionalMemory()[0x10FFEF], 1);
    std::memset(nearBytes(0xFFFF), 2, 0xFFFF);
    EXPECT_EQ(nearBytes(0xFFFF)[0xFFFE], 2);
    EXPECT_EQ(nearOffsetOf(nearBytes(0x4321)), 0x4321);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(nearRecord<std::uint16_t>(0x10)), nearArea() + 0x10);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(nearText(0x20)), nearArea() + 0x20);
    resetMachine();
}

TEST(DosMemory, AllocateSplitsTheFirstFreeBlockAndReleaseDoesNotMerge) {
    resetMachine(0x1000);
    ASSERT_EQ(sysResize(kProgramBlock, 0x100), 0);  // a free last block after the program
    const auto rest = static_cast<std::uint16_t>(0x1000 - kProgramBlock - 0x100 - 1);
    EXPECT_EQ(chain(), (std::vector<Block>{{'M', kProgramBlock, 0x100}, {'Z', 0, rest}}));

    std::uint16_t error = 99;
    const Paragraph a = sysAllocate(0x10, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(a, kProgramBlock + 0x100 + 1);
    const Paragraph b = sysAllocate(0x20, error);
    EXPECT_EQ(b, a + 0x11);
    EXPECT_EQ(sysRelease(a), 0);
    EXPECT_EQ(sysRelease(b), 0);
    EXPECT_EQ(chain(), (std::vector<Block>{{'M', kProgramBlock, 0x100},
                                           {'M', 0, 0x10},
                                           {'M', 0, 0x20},
                                           {'Z', 0, static_cast<std::uint16_t>(rest - 0x32)}}));
    // Not merged: a request larger than each of the first two goes behind them.
    EXPECT_EQ(sysAllocate(0x25, error), b + 0x21);
    EXPECT_EQ(sysAllocate(0x10, error), a);
    // Too much memory.
    EXPECT_EQ(sysAllocate(0xF000, error), 0);
    EXPECT_EQ(error, kSysErrorNoMemory);
}

TEST(DosMemory, ResizeShrinksAndGrowsInPlace) {
    resetMachine(0x1000);
    ASSERT_EQ(sysResize(kProgramBlock, 0x100), 0);
    std::uint16_t error = 0;
    const Paragraph a = sysAllocate(0x40, error);
    const Paragraph b = sysAllocate(0x10, error);
    EXPECT_EQ(sysResize(a, 0x20), 0);  // shrink: a free block behind it
    EXPECT_EQ(chain().at(1), (Block{'M', kProgramBlock, 0x20}));
    EXPECT_EQ(chain().at(2), (Block{'M', 0, 0x1F}));
    EXPECT_EQ(sysResize(a, 0x40), 0);  // grow back into it
    EXPECT_EQ(chain().at(1), (Block{'M', kProgramBlock, 0x40}));
    EXPECT_EQ(Mcb(static_cast<Paragraph>(a - 1)).next(), b - 1);
    EXPECT_EQ(sysResize(a, 0x41), kSysErrorNoMemory);  // the next block is in use
    // The last block cannot grow.
    const auto lastSize = Mcb(static_cast<Paragraph>(b + 0x10)).size();
    EXPECT_EQ(sysAllocate(lastSize, error), b + 0x11);
    EXPECT_EQ(sysResize(static_cast<Paragraph>(b + 0x11), static_cast<std::uint16_t>(lastSize + 1)), kSysErrorNoMemory);
}

TEST(DosMemory, ADamagedChainIsReported) {
    resetMachine(0x1000);
    ASSERT_EQ(sysResize(kProgramBlock, 0x100), 0);
    std::uint16_t error = 0;
    const Paragraph a = sysAllocate(0x10, error);
    Mcb(static_cast<Paragraph>(a - 1)).setSignature('Q');
    EXPECT_EQ(sysAllocate(0x100, error), 0);
    EXPECT_EQ(error, kSysErrorChainDamaged);
    EXPECT_EQ(sysRelease(a), kSysErrorBadBlock);
    EXPECT_EQ(sysResize(a, 4), kSysErrorBadBlock);
    EXPECT_EQ(sysRelease(0x0800), kSysErrorBadBlock);  // no header there
}

}  // namespace
}  // namespace flipr

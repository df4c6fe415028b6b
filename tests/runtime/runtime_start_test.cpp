// Sizing of the near data area at start-up and the memory handed back to
// the system.
#include "runtime/runtime_start.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/inspect.h"
#include "runtime/near_pool.h"

namespace flipr {
namespace {

// The paragraph where the loaded image ends: the end of the initialised
// static data, rounded down.
constexpr Paragraph kImageEnd = kDataSegment + kStaticDataBytes / 16;

TEST(StartupMemory, SizesTheNearAreaAndHandsTheRestBack) {
    struct Case {
        const char* what;
        unsigned top;
        Paragraph areaEnd;  // 0: does not start
    };
    const Case cases[] = {
        {"plenty of memory: 0x400 beyond the image", 0xA000, kImageEnd + 0x400},
        {"just enough for the largest area", 0xDF0, kImageEnd + 0x400},
        {"between the limits", 0xC90, 0xC90 - 0x60},
        {"exactly 0x200 available", kImageEnd + 0x200 + 0x60, kImageEnd + 0x200},
        {"0x1FF available", kImageEnd + 0x1FF + 0x60, 0},
        {"top below the image", 0x0900, 0},
        {"no memory at all", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool started = startRuntime(c.top);
        EXPECT_EQ(started, c.areaEnd != 0);
        Mcb program(kFirstMcb);
        if (!started) {
            // Nothing sized: the program still owns all its memory.
            EXPECT_TRUE(program.last());
            continue;
        }
        EXPECT_EQ(stackTop(), (c.areaEnd - kDataSegment) * 16);
        EXPECT_EQ(stackPosition(), stackTop() - kStackDepth);
        // The program's block ends with the near area, and a free last
        // block holds everything above it.
        EXPECT_EQ(program.signature(), 'M');
        EXPECT_EQ(program.owner(), programId());
        EXPECT_EQ(program.next(), c.areaEnd);
        Mcb rest(c.areaEnd);
        EXPECT_EQ(rest.signature(), 'Z');
        EXPECT_EQ(rest.owner(), 0);
        EXPECT_EQ(rest.next(), c.top);
    }
}

TEST(StartupMemory, TopsAboveDisplayMemoryAreCut) {
    ASSERT_TRUE(startRuntime(0xFFFF));
    EXPECT_EQ(memoryTop(), kDisplayMemory);
    EXPECT_EQ(Mcb(Mcb(kFirstMcb).next()).next(), kDisplayMemory);
}

TEST(StartupMemory, EveryStartIsFresh) {
    ASSERT_TRUE(startRuntime());
    ASSERT_NE(nearAlloc(100), 0);
    ASSERT_NE(farAlloc(100), 0);
    handleModes[9] = kHandleBinary;
    std::memset(nearBytes(kStaticDataBytes), 0xFF, kUninitialisedBytes);
    setStackDepth(0x300);

    ASSERT_TRUE(startRuntime());
    EXPECT_EQ(heapTop(), heapBase());
    EXPECT_EQ(freeListFirst(), 0);
    EXPECT_EQ(arenaStart(), 0);
    EXPECT_EQ(handleModes[9], kHandleClosed);
    EXPECT_EQ(stackDepth(), kStackDepth);
    for (std::uint16_t i = 0; i < kUninitialisedBytes; ++i) EXPECT_EQ(nearBytes(kStaticDataBytes)[i], 0) << i;
}

}  // namespace
}  // namespace flipr

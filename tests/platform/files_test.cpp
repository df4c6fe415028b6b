/*
 * Checks the handle-based file calls against real files in a scratch directory: creating, opening,
 * reading, writing, seeking, closing, deleting and renaming. One signed result carries both
 * outcomes, a handle, count, position or zero on success and a negated error code on failure. The
 * handle table outlives a single test, so the fixture resets it around each of its tests and the
 * two read-ahead tests at the end reset it themselves. Numbers below 5 belong to standard handles,
 * which is why a successful open or create is checked as 5 or more. Names are relative to the
 * scratch directory, may use backslashes and are found without regard to case.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::CapturedOutput;
using test::ScratchDir;

// Resets the handle table on both sides of a test, so handle numbers start from 5 and nothing
// stays open for the next one. TearDown runs before dir is destroyed, so the handles are dropped
// while the scratch directory still exists.
class FileServices : public ::testing::Test {
protected:
    void SetUp() override { resetFileServices(); }
    void TearDown() override { resetFileServices(); }

    // Reads from the handle's current position to the end, without rewinding or closing. An error
    // ends the loop just as the end of the file does, so a failed read shows up as missing text in
    // the caller's comparison.
    std::string readAll(int handle) {
        std::string text;
        char buffer[256];
        for (;;) {
            std::int32_t n = sysRead(static_cast<FileHandle>(handle), buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    ScratchDir dir;
};

TEST_F(FileServices, StandardHandles) {
    CapturedOutput output;
    EXPECT_EQ(sysWrite(1, "out", 3), 3);
    // Auxiliary and printer swallow writes and give nothing back.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    for (FileHandle h : {FileHandle{3}, FileHandle{4}}) {
        EXPECT_EQ(sysWrite(h, "lost", 4), 4) << h;
        EXPECT_EQ(sysRead(h, buffer, 4), 0) << h;
        EXPECT_EQ(sysSeek(h, 10, SeekOrigin::Start), 0) << h;
    }
    // The zero-length reads above must leave the caller's buffer as it was.
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(output.text(), "out");

    // Handle 1 follows the standard output descriptor at each call.
    {
        // While this inner capture lives it takes the standard output; once the block ends, the
        // outer capture receives the "!" written next.
        CapturedOutput second;
        EXPECT_EQ(sysWrite(1, "two", 3), 3);
        EXPECT_EQ(second.text(), "two");
    }
    EXPECT_EQ(sysWrite(1, "!", 1), 1);
    EXPECT_EQ(output.text(), "out!");

    // A closed standard handle stops working until the next reset.
    EXPECT_EQ(sysClose(1), 0);
    EXPECT_EQ(sysWrite(1, "x", 1), -kSysErrorInvalidHandle);
    EXPECT_EQ(sysClose(1), -kSysErrorInvalidHandle);
    // The "?" still reaches the same capture after the reset, so closing handle 1 gave up the
    // table entry but not the process's own output descriptor.
    resetFileServices();
    EXPECT_EQ(sysWrite(1, "?", 1), 1);
    EXPECT_EQ(output.text(), "out!?");
}

// Fills the table from 5 up to kSysHandleCount - 1, then frees one number in the middle to show
// that the lowest free handle is given out again.
TEST_F(FileServices, HandlesAreLowestFreeFromFiveAndRunOut) {
    std::vector<int> handles;
    for (int i = 5; i < kSysHandleCount; ++i) {
        // append, not "f" + ...: GCC 12 reports a false -Wrestrict in that operator+
        int h = sysCreate(std::string("f").append(std::to_string(i)).c_str());
        ASSERT_EQ(h, i);
        handles.push_back(h);
    }
    EXPECT_EQ(sysCreate("one-too-many"), -kSysErrorTooManyOpen);
    EXPECT_EQ(sysOpen("f5", SysAccess::Read), -kSysErrorTooManyOpen);
    // A create that finds no free handle must fail before it touches the disk, or it would leave
    // an empty file behind.
    EXPECT_FALSE(dir.exists("one-too-many"));

    EXPECT_EQ(sysClose(7), 0);
    EXPECT_EQ(sysClose(7), -kSysErrorInvalidHandle);
    EXPECT_EQ(sysOpen("f5", SysAccess::Read), 7);

    // The reset drops all the handles taken above, so 5 is invalid at first and is then the first
    // number given out again.
    resetFileServices();
    EXPECT_EQ(sysWrite(5, "x", 1), -kSysErrorInvalidHandle);
    EXPECT_EQ(sysOpen("f5", SysAccess::Read), 5);
}

TEST_F(FileServices, CreateEmptiesAndReadsBack) {
    dir.write("data.bin", std::string("old contents"));
    int h = sysCreate("data.bin");
    ASSERT_GE(h, 5);
    EXPECT_TRUE(dir.read("data.bin").empty());
    // A created file is open for reading and writing.
    EXPECT_EQ(sysWrite(static_cast<FileHandle>(h), "new", 3), 3);
    // The write left the position at 3, so without this seek the read back would find nothing.
    EXPECT_EQ(sysSeek(static_cast<FileHandle>(h), 0, SeekOrigin::Start), 0);
    EXPECT_EQ(readAll(h), "new");
    EXPECT_EQ(sysClose(static_cast<FileHandle>(h)), 0);

    struct stat info {};
    ASSERT_EQ(stat("data.bin", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

// 65,535 is the largest count 16 bits can hold. Its result has to come back in a wider signed
// type, since in 16 signed bits it would be -1 and look like an error.
TEST_F(FileServices, LargestTransferIsWhole) {
    std::vector<std::uint8_t> bytes(65535);
    // Because 7 is odd, i * 7 runs through all 256 byte values before repeating, so data shifted
    // by fewer than 256 bytes would not compare equal.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    int h = sysCreate("big");
    ASSERT_GE(h, 5);
    EXPECT_EQ(sysWrite(static_cast<FileHandle>(h), bytes.data(), 65535), 65535);
    EXPECT_EQ(sysSeek(static_cast<FileHandle>(h), 0, SeekOrigin::Start), 0);
    std::vector<std::uint8_t> back(65535);
    EXPECT_EQ(sysRead(static_cast<FileHandle>(h), back.data(), 65535), 65535);
    EXPECT_EQ(back, bytes);
    // At the end: a short read, then nothing.
    EXPECT_EQ(sysSeek(static_cast<FileHandle>(h), -10, SeekOrigin::End), 65525);
    EXPECT_EQ(sysRead(static_cast<FileHandle>(h), back.data(), 100), 10);
    EXPECT_EQ(sysRead(static_cast<FileHandle>(h), back.data(), 100), 0);
}

// Opens one file twice, for reading and for writing, to show that each handle keeps to its own
// access and its own position.
TEST_F(FileServices, AccessOfOpen) {
    dir.write("f", std::string("abc"));
    int r = sysOpen("f", SysAccess::Read);
    int w = sysOpen("f", SysAccess::Write);
    ASSERT_GE(r, 5);
    ASSERT_GE(w, 5);
    char c;
    EXPECT_EQ(sysWrite(static_cast<FileHandle>(r), "x", 1), -kSysErrorAccessDenied);
    EXPECT_EQ(sysRead(static_cast<FileHandle>(w), &c, 1), -kSysErrorAccessDenied);
    // Opening does not empty the file; writing goes over it from the start.
    EXPECT_EQ(sysWrite(static_cast<FileHandle>(w), "X", 1), 1);
    // The reader is still at 0 because its refused write moved nothing, and it sees the X that the
    // other handle has just put over the a.
    EXPECT_EQ(readAll(r), "Xbc");
}

TEST_F(FileServices, SeekOrigins) {
    dir.write("f", std::string("0123456789"));
    auto h = static_cast<FileHandle>(sysOpen("f", SysAccess::Read));
    ASSERT_GE(h, 5);
    EXPECT_EQ(sysSeek(h, 4, SeekOrigin::Start), 4);
    EXPECT_EQ(sysSeek(h, 0, SeekOrigin::Current), 4);
    EXPECT_EQ(sysSeek(h, 2, SeekOrigin::Current), 6);
    EXPECT_EQ(sysSeek(h, -3, SeekOrigin::Current), 3);
    EXPECT_EQ(sysSeek(h, 0, SeekOrigin::End), 10);
    EXPECT_EQ(sysSeek(h, -10, SeekOrigin::End), 0);
    EXPECT_EQ(sysSeek(h, 20, SeekOrigin::Start), 20);  // beyond the end is allowed
    EXPECT_EQ(sysSeek(h, 7, SeekOrigin::Start), 7);

    // A position before the start is refused and nothing moves.
    for (auto [offset, origin] :
         {std::pair{-1, SeekOrigin::Start}, std::pair{-8, SeekOrigin::Current}, std::pair{-11, SeekOrigin::End}}) {
        std::int64_t r = sysSeek(h, offset, origin);
        EXPECT_LT(r, 0);
        EXPECT_NE(r, 0);
        EXPECT_NE(r, -kSysErrorNoMoreFiles);
        // Seeking by 0 from the current position reports the position without moving it, here
        // still the 7 set before the loop.
        EXPECT_EQ(sysSeek(h, 0, SeekOrigin::Current), 7);
    }
    EXPECT_EQ(sysSeek(h, 0, static_cast<SeekOrigin>(3)), -kSysErrorInvalidFunction);
    // Reading the byte at 7 confirms that the refused seeks left the data position alone as well
    // as the reported one.
    char c = 0;
    EXPECT_EQ(sysRead(h, &c, 1), 1);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(sysSeek(25, 0, SeekOrigin::Start), -kSysErrorInvalidHandle);
}

TEST_F(FileServices, ErrorCodes) {
    dir.write("plain", std::string("x"));
    dir.write("sub/inner", std::string("y"));
    struct Case {
        const char* what;
        int result;
        int expected;
    };
    char buffer[4];
    // The calls run while this table is being built, from top to bottom, and the loop below only
    // compares their results. A refusal that did change something could therefore disturb the rows
    // after it.
    const Case cases[] = {
        {"open missing file", sysOpen("missing", SysAccess::Read), -kSysErrorFileNotFound},
        {"open in missing directory", sysOpen("nodir/file", SysAccess::Read), -kSysErrorPathNotFound},
        {"create in missing directory", sysCreate("nodir/file"), -kSysErrorPathNotFound},
        {"open below a plain file", sysOpen("plain/file", SysAccess::Read), -kSysErrorPathNotFound},
        {"open a directory", sysOpen("sub", SysAccess::Read), -kSysErrorAccessDenied},
        {"open a directory for writing", sysOpen("sub", SysAccess::ReadWrite), -kSysErrorAccessDenied},
        {"create over a directory", sysCreate("sub"), -kSysErrorAccessDenied},
        {"read a handle never opened", sysRead(12, buffer, 1), -kSysErrorInvalidHandle},
        {"write a handle beyond the table", sysWrite(40, buffer, 1), -kSysErrorInvalidHandle},
        {"close a handle never opened", sysClose(9), -kSysErrorInvalidHandle},
        {"delete missing", sysDelete("missing"), -kSysErrorFileNotFound},
        {"delete in missing directory", sysDelete("nodir/x"), -kSysErrorPathNotFound},
        {"delete a directory", sysDelete("sub"), -kSysErrorAccessDenied},
        {"rename missing", sysRename("missing", "other"), -kSysErrorFileNotFound},
        {"rename onto existing", sysRename("plain", "sub/inner"), -kSysErrorAccessDenied},
        {"rename into missing directory", sysRename("plain", "nodir/x"), -kSysErrorPathNotFound},
        {"empty name", sysOpen("", SysAccess::Read), -kSysErrorFileNotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // Nothing was changed by the refusals.
    EXPECT_EQ(dir.read("plain"), std::vector<std::uint8_t>{'x'});
    EXPECT_EQ(dir.read("sub/inner"), std::vector<std::uint8_t>{'y'});
}

TEST_F(FileServices, ReadOnlyFileRefusesWriting) {
    // Root may write to a file whatever its mode bits say, so the refusals expected below would
    // not happen.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    dir.write("locked", std::string("keep"));
    ASSERT_EQ(chmod("locked", 0444), 0);
    EXPECT_EQ(sysOpen("locked", SysAccess::Write), -kSysErrorAccessDenied);
    EXPECT_EQ(sysCreate("locked"), -kSysErrorAccessDenied);
    // Creating normally empties an existing file; the four bytes of "keep" show that the refusal
    // came before any truncation.
    EXPECT_EQ(dir.read("locked").size(), 4u);
}

// Writes to /dev/full fail for lack of space. The call reports this as 0 bytes written, so a
// caller has to compare the count with what it asked for and not just look for a negative result.
TEST_F(FileServices, FullDiskGivesShortCountNotError) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    auto h = static_cast<FileHandle>(sysOpen("/dev/full", SysAccess::Write));
    ASSERT_GE(h, 5);
    EXPECT_EQ(sysWrite(h, "abc", 3), 0);
}

TEST_F(FileServices, NamesIgnoreCaseAndTakeBackslashes) {
    dir.write("f1.pic", std::string("one"));
    dir.write("Frames/Shot2.PIC", std::string("two"));

    struct Case {
        const char* name;
        const char* contents;
    };
    const Case cases[] = {
        {"F1.PIC", "one"},
        {"f1.Pic", "one"},
        {"frames\\shot2.pic", "two"},
        {"FRAMES/SHOT2.pic", "two"},
        {"./frames\\SHOT2.pic", "two"},
    };
    for (const Case& c : cases) {
        int h = sysOpen(c.name, SysAccess::Read);
        ASSERT_GE(h, 5) << c.name;
        EXPECT_EQ(readAll(h), c.contents) << c.name;
        sysClose(static_cast<FileHandle>(h));
    }

    // Create, delete and rename find the existing entry too.
    int h = sysCreate("F1.PIC");
    ASSERT_GE(h, 5);
    sysWrite(static_cast<FileHandle>(h), "new", 3);
    sysClose(static_cast<FileHandle>(h));
    // One entry means the create reused f1.pic and kept its spelling, instead of adding a second
    // file named F1.PIC beside it.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"f1.pic"}));
    EXPECT_EQ(dir.read("f1.pic"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));

    // The directory part resolves to the existing Frames, while the new last part keeps the
    // spelling given, so the file becomes Frames/moved.pic.
    EXPECT_EQ(sysRename("frames\\SHOT2.PIC", "FRAMES\\moved.pic"), 0);
    EXPECT_TRUE(dir.exists("Frames/moved.pic"));
    // The target counts as existing although its case differs, so the rename is refused and does
    // not create a near duplicate.
    EXPECT_EQ(sysRename("F1.pic", "FRAMES\\MOVED.PIC"), -kSysErrorAccessDenied);
    EXPECT_EQ(sysDelete("Frames\\Moved.Pic"), 0);
    EXPECT_FALSE(dir.exists("Frames/moved.pic"));

    // A new file in a directory found without regard to case.
    h = sysCreate("FRAMES\\New.pic");
    ASSERT_GE(h, 5);
    sysClose(static_cast<FileHandle>(h));
    EXPECT_TRUE(dir.exists("Frames/New.pic"));
}

TEST_F(FileServices, ExactNameWinsAndTiesGoToByteOrder) {
    dir.write("a.txt", std::string("lower"));
    dir.write("A.txt", std::string("upper"));
    dir.write("A.TXT", std::string("caps"));
    struct Case {
        const char* name;
        const char* contents;
    };
    // "A.TXT" < "A.txt" < "a.txt" in byte order.
    const Case cases[] = {{"a.txt", "lower"}, {"A.txt", "upper"}, {"A.TXT", "caps"}, {"a.TXT", "caps"}};
    for (const Case& c : cases) {
        int h = sysOpen(c.name, SysAccess::Read);
        ASSERT_GE(h, 5) << c.name;
        EXPECT_EQ(readAll(h), c.contents) << c.name;
        sysClose(static_cast<FileHandle>(h));
    }
}

}  // namespace
}  // namespace flipr

namespace flipr {
namespace {

// Reads and seeks on a file opened for reading are served from a read-ahead
// buffer; whatever mix of them a reader makes, it must see exactly the
// file's bytes and positions.
TEST(FileReadAhead, ReadsAndSeeksMatchTheFile) {
    // Runs 3,000 random reads and seeks against a simple model, the content in memory plus a
    // position, and compares each result with what the model predicts.
    test::ScratchDir dir;
    std::vector<std::uint8_t> content(200000);
    // A fixed seed gives the same steps on each run, so a reported step number can be reproduced.
    std::uint32_t seed = 12345;
    // Steps a linear congruential generator in 32-bit wrapping arithmetic. The low 8 bits are
    // dropped because in such a generator they repeat after short cycles, which would show in the
    // small remainders taken below.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (auto& b : content) b = static_cast<std::uint8_t>(next());
    dir.write("big.bin", content);
    resetFileServices();
    const int handle = sysOpen("big.bin", SysAccess::Read);
    ASSERT_GE(handle, 5);

    std::int64_t position = 0;
    std::vector<std::uint8_t> buffer(65535);
    for (int step = 0; step < 3000; ++step) {
        const unsigned choice = next() % 8;
        // Choices 0 to 4 read and 5 to 7 seek, so five steps in eight are reads on average.
        if (choice < 5) {
            // Small reads, scan-line reads and reads larger than the read-ahead.
            const std::uint16_t counts[] = {1, 3, 12, 640, 8192, 40000, 65535};
            const std::uint16_t count = counts[next() % 7];
            const std::int32_t n = sysRead(static_cast<FileHandle>(handle), buffer.data(), count);
            // What remains of the file caps the count: at 199,000 a request for 8,192 gives 1,000.
            // After a seek beyond the end the remainder is negative and is raised to 0.
            const std::int64_t expected = std::min<std::int64_t>(count, std::max<std::int64_t>(0, 200000 - position));
            ASSERT_EQ(n, expected) << "step " << step;
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + n, content.begin() + position)) << "step " << step;
            position += n;
        } else {
            const int origin = static_cast<int>(next() % 3);
            // Offsets run from -35,000 to 34,999, so seeks go both ways, over short and long
            // distances, and can pass either end of the file.
            const std::int32_t offset = static_cast<std::int32_t>(next() % 70000) - 35000;
            const std::int64_t base = origin == 0 ? 0 : origin == 1 ? position : 200000;
            const std::int64_t result =
                sysSeek(static_cast<FileHandle>(handle), offset, static_cast<SeekOrigin>(origin));
            // A target before the start, such as 10,000 - 35,000, must be refused. The model's
            // position then stays as it was, so later steps also check that the refusal moved
            // nothing.
            if (base + offset < 0) {
                ASSERT_EQ(result, -kSysErrorSeek) << "step " << step;
            } else {
                ASSERT_EQ(result, base + offset) << "step " << step;
                position = result;
            }
        }
    }
    EXPECT_EQ(sysClose(static_cast<FileHandle>(handle)), 0);
}

TEST(FileReadAhead, ReaderSeesWritesMadeThroughAnotherHandle) {
    test::ScratchDir dir;
    dir.write("f.bin", std::string("abcdefgh"));
    resetFileServices();
    const int reader = sysOpen("f.bin", SysAccess::Read);
    char got[4] = {};
    // Two bytes are taken, but the read-ahead may already hold the rest of this short file,
    // including the bytes about to be overwritten.
    ASSERT_EQ(sysRead(static_cast<FileHandle>(reader), got, 2), 2);
    const int writer = sysOpen("f.bin", SysAccess::Write);
    ASSERT_EQ(sysSeek(static_cast<FileHandle>(writer), 2, SeekOrigin::Start), 2);
    ASSERT_EQ(sysWrite(static_cast<FileHandle>(writer), "XY", 2), 2);
    // Starting at 2, the reader must get the new X and Y and then the old e; stale buffered data
    // would give "cde".
    ASSERT_EQ(sysRead(static_cast<FileHandle>(reader), got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "XYe");
    // The position counts the bytes handed to the caller, 2 + 3 = 5, and not how far the
    // read-ahead has gone in the file.
    EXPECT_EQ(sysSeek(static_cast<FileHandle>(reader), 0, SeekOrigin::Current), 5);
}

}  // namespace
}  // namespace flipr

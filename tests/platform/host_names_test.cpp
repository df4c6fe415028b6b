#include "platform/host_names.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dirsearch.h"
#include "platform/files.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::ScratchDir;

class HostNames : public ::testing::Test {
protected:
    void SetUp() override {
        for (int k = 0; k < 50; ++k) dir.write("Fr" + std::to_string(100 + k) + ".Gif", "x");
        dir.write("sub/Inner.Pic", "y");
        resetFileServices();
    }
    void TearDown() override { resetFileServices(); }
    ScratchDir dir;
};

// However many names are looked up, each directory is read once, and the
// files the program itself creates, renames and deletes are found without
// reading it again.
TEST_F(HostNames, EachDirectoryIsReadOnce) {
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 50; ++k) {
            const std::string name = "fr" + std::to_string(100 + k) + ".gif";
            EXPECT_EQ(hostPathFor(name.c_str()), "Fr" + std::to_string(100 + k) + ".Gif");
        }
        EXPECT_EQ(hostPathFor("SUB\\inner.pic"), "sub/Inner.Pic");
    }
    EXPECT_EQ(directoryReads(), 2u);

    const int created = sysCreate("New.Tmp");
    ASSERT_GT(created, 0);
    sysClose(static_cast<FileHandle>(created));
    EXPECT_EQ(hostPathFor("new.tmp"), "New.Tmp");
    ASSERT_EQ(sysRename("new.tmp", "Moved.Tmp"), 0);
    EXPECT_EQ(hostPathFor("moved.tmp"), "Moved.Tmp");
    EXPECT_EQ(hostPathFor("new.tmp"), "new.tmp");  // gone: stays as written
    ASSERT_EQ(sysDelete("moved.tmp"), 0);
    EXPECT_EQ(hostPathFor("moved.tmp"), "moved.tmp");
    EXPECT_EQ(directoryReads(), 2u);

    // A file someone else adds is seen: the directory changed under us.
    dir.write("Other.Pic", "z");
    EXPECT_EQ(hostPathFor("other.pic"), "Other.Pic");
    EXPECT_EQ(directoryReads(), 3u);
}

// Among several names that differ only in case, the first in byte order is
// the one found; for a name stored in capitals no directory is read.
TEST_F(HostNames, FirstInByteOrderWins) {
    for (const char* name : {"Mixed.Pic", "mixed.PIC", "UPPER.GIF", "Upper.gif", "upper.giF"}) dir.write(name, "x");
    resetFileServices();
    EXPECT_EQ(hostPathFor("upper.gif"), "UPPER.GIF");
    EXPECT_EQ(directoryReads(), 0u);
    EXPECT_EQ(hostPathFor("mixed.pic"), "Mixed.Pic");
    EXPECT_EQ(hostPathFor("MIXED.pic"), "Mixed.Pic");
    EXPECT_EQ(directoryReads(), 1u);
}

// Two files whose names differ only in case: a pattern reports both, and
// each report opens its own file under the same lower-case text.
TEST_F(HostNames, FoundFileIsTheOneOpened) {
    dir.write("A001.gif", "upper");
    dir.write("a001.gif", "lower");
    DirMatch first{};
    DirMatch second{};
    ASSERT_EQ(sysFindFirst("?001.gif", first), 0);
    ASSERT_EQ(sysFindNext(second), 0);
    EXPECT_STREQ(first.name, "A001.gif");
    EXPECT_STREQ(second.name, "a001.gif");
    for (const auto& [match, content] : {std::pair{&first, "upper"}, std::pair{&second, "lower"}}) {
        sysUseFoundFile("a001.gif", match->found);
        const int handle = sysOpen("a001.gif", SysAccess::Read);
        ASSERT_GT(handle, 0);
        char buffer[8] = {};
        EXPECT_EQ(sysRead(static_cast<FileHandle>(handle), buffer, 5), 5);
        EXPECT_STREQ(buffer, content);
        sysClose(static_cast<FileHandle>(handle));
    }
    sysUseFoundFile("", 0);
    EXPECT_EQ(hostPathFor("a001.gif"), "a001.gif");
}

}  // namespace
}  // namespace flipr

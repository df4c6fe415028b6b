/*
 * Checks file search by wildcard pattern, where a first call fills a DirMatch and further calls
 * carry the same record on to the next name. The fixture fills a scratch directory with entries
 * that should be found and entries that should be passed over. findAll runs the search loop and
 * returns the names in reported order with the code that stopped it, 18 for no more matches and 3
 * for a directory part that cannot be used. Patterns are relative, so the tests rely on the
 * scratch directory being the current one.
 */
#include "platform/dirsearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::ScratchDir;

// Every match of a pattern in the order reported; the code that ended the
// search goes to `end`.
std::vector<std::string> findAll(const char* pattern, std::uint16_t* end = nullptr) {
    std::vector<std::string> names;
    DirMatch match{};
    std::uint16_t code = sysFindFirst(pattern, match);
    while (code == 0) {
        names.emplace_back(match.name);
        // Leaving here keeps code at 0, so a caller that expects 18 or 3 fails instead of hanging.
        if (names.size() > 1000) break;  // a search that never ends is a fault
        code = sysFindNext(match);
    }
    if (end) *end = code;
    return names;
}

using Names = std::vector<std::string>;

class DirectorySearch : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"f10.pic", "f2.pic", "F1.PIC", "readme", "a.b.c", "x.gif"}) dir.write(name, "x");
        dir.write(".hidden.pic", "x");
        // This directory, the pipe and the broken link all fit *.pic by name, so that pattern
        // shows that the kind of entry is checked too.
        ASSERT_EQ(mkdir("dir.pic", 0755), 0);
        ASSERT_EQ(mkfifo("pipe.pic", 0644), 0);
        ASSERT_EQ(symlink("f2.pic", "link.pic"), 0);     // to an ordinary file
        ASSERT_EQ(symlink("nowhere", "broken.pic"), 0);  // to nothing
    }
    ScratchDir dir;
};

TEST_F(DirectorySearch, PatternsOverOrdinaryFilesInNameOrderIgnoringCase) {
    struct Case {
        const char* pattern;
        Names expected;
    };
    // Directories, hidden files, pipes and dangling links never appear.
    const Case cases[] = {
        {"*", {"a.b.c", "F1.PIC", "f10.pic", "f2.pic", "link.pic", "readme", "x.gif"}},
        {"*.*", {"a.b.c", "F1.PIC", "f10.pic", "f2.pic", "link.pic", "readme", "x.gif"}},
        {"*.pic", {"F1.PIC", "f10.pic", "f2.pic", "link.pic"}},
        {"*.PIC", {"F1.PIC", "f10.pic", "f2.pic", "link.pic"}},
        {"f?.pic", {"F1.PIC", "f2.pic"}},
        {"f??.pic", {"f10.pic"}},
        {"F*", {"F1.PIC", "f10.pic", "f2.pic"}},
        {"*1*", {"F1.PIC", "f10.pic"}},
        {"readme.*", {"readme"}},
        {"read*.*", {"readme"}},
        {"a.*", {"a.b.c"}},
        {"*.c", {"a.b.c"}},
        {"??????", {"F1.PIC", "f2.pic", "readme"}},
        {"?", {}},
        {"*.bmp", {}},
        {"readme?", {}},
        {"", {}},
    };
    // A trailing .* also accepts a name without a dot, so readme.* finds readme, while readme?
    // needs a seventh character and finds nothing.
    for (const Case& c : cases) {
        std::uint16_t end = 0;
        EXPECT_EQ(findAll(c.pattern, &end), c.expected) << c.pattern;
        EXPECT_EQ(end, 18) << c.pattern;
    }
}

TEST_F(DirectorySearch, DirectoryPart) {
    dir.write("Frames/b.pic", "x");
    dir.write("Frames/a.pic", "x");
    dir.write("Frames/deeper/c.pic", "x");
    struct Case {
        const char* pattern;
        Names expected;
    };
    // Kept in a named string because the table below holds only its c_str pointer.
    const std::string absolute = dir.path() + "/Frames/*.pic";
    const Case cases[] = {
        {"frames\\*.pic", {"a.pic", "b.pic"}},
        {"FRAMES/*.PIC", {"a.pic", "b.pic"}},
        {"./frames\\?.pic", {"a.pic", "b.pic"}},
        {"frames/deeper/*", {"c.pic"}},
        // The last backslash ends the directory part even before a "/".
        {"frames\\deeper/*", {}},
        {"frames/*", {"a.pic", "b.pic"}},
        {absolute.c_str(), {"a.pic", "b.pic"}},
    };
    for (const Case& c : cases) EXPECT_EQ(findAll(c.pattern), c.expected) << c.pattern;

    std::uint16_t end = 0;
    EXPECT_TRUE(findAll("missing\\*.pic", &end).empty());
    EXPECT_EQ(end, 3);
    EXPECT_TRUE(findAll("f2.pic\\*", &end).empty());
    EXPECT_EQ(end, 3);
    EXPECT_TRUE(findAll("c:*.pic", &end).empty());
    EXPECT_EQ(end, 3);
}

TEST_F(DirectorySearch, NextAfterTheEndKeepsReportingNoMore) {
    DirMatch match{};
    ASSERT_EQ(sysFindFirst("x.*", match), 0);
    EXPECT_STREQ(match.name, "x.gif");
    EXPECT_EQ(sysFindNext(match), 18);
    EXPECT_EQ(sysFindNext(match), 18);

    // A new search starts over; files made after it do not join it.
    ASSERT_EQ(sysFindFirst("f*", match), 0);
    EXPECT_STREQ(match.name, "F1.PIC");
    // In name order f0.pic comes before F1.PIC, so a search that reread the directory by index
    // would report F1.PIC again.
    dir.write("f0.pic", "x");
    ASSERT_EQ(sysFindNext(match), 0);
    EXPECT_STREQ(match.name, "f10.pic");
    ASSERT_EQ(sysFindNext(match), 0);
    EXPECT_STREQ(match.name, "f2.pic");
    EXPECT_EQ(sysFindNext(match), 18);
}

TEST_F(DirectorySearch, ManyStarsStillEnd) {
    // Backtracking over many stars must not explode.
    dir.write(std::string(200, 'a'), "x");
    std::string pattern;
    for (int i = 0; i < 60; ++i) pattern += "*a";
    pattern += "*b";
    EXPECT_TRUE(findAll(pattern.c_str()).empty());
    // The 199 question marks take all but the last letter and the star takes that one; the
    // fixture's names are far too short to match.
    EXPECT_EQ(findAll((std::string(199, '?') + "*").c_str()), Names{std::string(200, 'a')});
}

}  // namespace
}  // namespace flipr

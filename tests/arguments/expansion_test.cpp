// Argument expansion: numbered sequences, file patterns, the entry limits.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "arguments/expansion.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "runtime/file_layer.h"
#include "runtime/inspect.h"
#include "runtime/near_pool.h"
#include "shell/startup.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::CapturedOutput;
using test::ProgramExit;
using test::ScratchDir;
using test::ThrowingExit;

// Runs the start-up's vector building and the expansion on a command text.
std::vector<std::string> expand(const std::string& commandText) {
    EXPECT_TRUE(resetProgramState());
    std::uint16_t argc = 0;
    NearPtr argv = 0;
    buildArgumentVector(commandText.c_str(), argc, argv);
    expandArguments(argc, argv);
    std::vector<std::string> result;
    const NearPtr* entries = nearRecord<NearPtr>(argv);
    for (std::uint16_t i = 0; i < argc; ++i) result.emplace_back(nearText(entries[i]));
    return result;
}

struct SequenceCase {
    const char* commandText;
    std::vector<std::string> expected;  // after the program-name entry
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << '"' << c.commandText << '"'; }

class Sequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequences, ExpandToTheNamesTheyCountThrough) {
    std::vector<std::string> expected{"c"};
    expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
    EXPECT_EQ(expand(GetParam().commandText), expected);
}

INSTANTIATE_TEST_SUITE_P(
    NumberedNames, Sequences,
    ::testing::Values(SequenceCase{"f01+3", {"f01", "f02", "f03"}}, SequenceCase{"f08+3", {"f08", "f09", "f10"}},
                      SequenceCase{"f01+-3", {"f03", "f02", "f01"}},
                      SequenceCase{"f8+3", {"f8", "f9", "f0"}},        // width stays, carry lost
                      SequenceCase{"a1b9+2", {"a1b9", "a2b0"}},        // carry passes over the letter
                      SequenceCase{"d1\\f9+2", {"d1\\f9", "d2\\f0"}},  // directory digits count too
                      SequenceCase{"f1.pic+2", {"f1.pic", "f2.pic"}},
                      SequenceCase{"pic+3", {"pic", "pic", "pic"}},  // no digits: same name
                      SequenceCase{"f1+3-4", {"f1", "f2", "f3"}},    // count text stops at the second sign
                      SequenceCase{"f1+0", {}},                      // a count of 0 gives no names
                      SequenceCase{"f1+--3", {}},                    // two signs read as 0
                      SequenceCase{"f10+-1", {"f10"}}, SequenceCase{"f0+-2", {"f1", "f0"}},
                      SequenceCase{"pic-3 /2 /d:4 -x out", {"pic-3", "/2", "/d:4", "-x", "out"}},  // unchanged
                      SequenceCase{"3 12", {"3", "12"}}));  // digits alone: no "+"

TEST(Expansion, SequenceKeepsTheOtherArgumentsInOrder) {
    EXPECT_EQ(expand("/x walk f1+2 g"), (std::vector<std::string>{"c", "/x", "walk", "f1", "f2", "g"}));
}

TEST(Expansion, PatternsBecomeTheMatchingFilesLowerCasedAndSorted) {
    ScratchDir dir;
    dir.write("frames/B.PIC", "x");
    dir.write("frames/a.pic", "x");
    dir.write("frames/notes.txt", "x");
    dir.write("top1.pic", "x");
    EXPECT_EQ(expand("out frames\\*.pic none*.pic t?p1.PIC"),
              (std::vector<std::string>{"c", "out", "frames\\a.pic", "frames\\b.pic", "top1.pic"}));
    EXPECT_EQ(expand("frames/*"), (std::vector<std::string>{"c", "frames/a.pic", "frames/b.pic", "frames/notes.txt"}));
    // The search's end is the file layer's "no more files", no failure.
    EXPECT_EQ(fileError, kSysErrorNoMoreFiles);
}

TEST(Expansion, PatternInAMissingDirectoryAddsNothing) {
    ScratchDir dir;
    EXPECT_EQ(expand("a nowhere/*.pic b"), (std::vector<std::string>{"c", "a", "b"}));
    // The refused search leaves its code for the file layer to report.
    EXPECT_EQ(fileError, kSysErrorPathNotFound);
    EXPECT_EQ(takeFileFailure(), 1);
}

TEST(Expansion, VectorAndStringsEndUpTrimmedInThePool) {
    std::vector<std::string> names = expand("walk f1+3");
    ASSERT_EQ(names.size(), 5u);
    // The strings ("c", "walk", "f1", "f2", "f3") are packed from the heap's
    // base, the table of five pointers right after them.
    const NearPtr* table = nullptr;
    std::uint16_t argc = 0;
    NearPtr argv = 0;
    ASSERT_TRUE(resetProgramState());
    buildArgumentVector("walk f1+3", argc, argv);
    expandArguments(argc, argv);
    table = nearRecord<NearPtr>(argv);
    EXPECT_EQ(table[0], heapBase() + 4);
    EXPECT_EQ(table[1], heapBase() + 4 + 2);
    EXPECT_EQ(table[4], heapBase() + 4 + 2 + 5 + 3 + 3);
    const std::uint16_t stringBytes = 2 + 5 + 3 + 3 + 3;  // 16, already even
    EXPECT_EQ(argv, heapBase() + 4 + stringBytes + 4);
    EXPECT_EQ(heapTop(), argv + 5 * 2);
}

TEST(Expansion, The2049thEntryEndsTheProgram) {
    ThrowingExit exits;
    CapturedOutput output;
    // 2,047 names after "c" fill the table exactly.
    EXPECT_EQ(expand("a+2047").size(), 2048u);
    try {
        expand("a+2048");
        FAIL() << "expansion went on past 2,048 entries";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(output.text(), "\r\nABORT:- TO MANY PARAMETERS!\r\n");
}

TEST(Expansion, NamesBeyondTheStringSpaceEndTheProgram) {
    ThrowingExit exits;
    CapturedOutput output;
    // Long names run out of string space well before 2,048 entries.
    const std::string name(60, 'n');
    EXPECT_THROW(expand(name + "1+1000"), ProgramExit);
    EXPECT_EQ(output.text(), "\r\nABORT:- TO MANY PARAMETERS!\r\n");
}

TEST(Expansion, APoolWithoutRoomForTheReserveEndsTheProgram) {
    ThrowingExit exits;
    CapturedOutput output;
    ASSERT_TRUE(resetProgramState());
    std::uint16_t argc = 0;
    NearPtr argv = 0;
    buildArgumentVector("walk f1", argc, argv);
    // A stack that leaves the pool exactly the 5,120 bytes held back.
    setStackDepth(static_cast<std::uint16_t>(stackDepth() + nearFreeSpace() - kExpansionReserve));
    ASSERT_EQ(nearFreeSpace(), kExpansionReserve);
    EXPECT_THROW(expandArguments(argc, argv), ProgramExit);
    EXPECT_EQ(output.text(), "\r\nABORT:- TO MANY PARAMETERS!\r\n");
}

TEST(Expansion, LongMatchesKeepTheirWholeDirectoryAndName) {
    ScratchDir dir;
    const std::string directory(70, 'd');
    const std::string name(90, 'n');
    dir.write(directory + "/" + name + ".PIC", "x");
    EXPECT_EQ(expand(directory + "\\*.pic"), (std::vector<std::string>{"c", directory + "\\" + name + ".pic"}));
}

TEST(NameCounting, IncrementAndDecrementWalkAllDigits) {
    struct Case {
        const char* before;
        const char* up;
        const char* down;
    };
    const Case cases[] = {
        {"f09", "f10", "f08"},    {"f99", "f00", "f98"}, {"f00", "f01", "f99"},
        {"a1b9", "a2b0", "a1b8"}, {"x", "x", "x"},       {"9.9", "0.0", "9.8"},
    };
    for (const Case& c : cases) {
        std::string up = c.before, down = c.before;
        incrementName(up.data());
        decrementName(down.data());
        EXPECT_EQ(up, c.up) << c.before;
        EXPECT_EQ(down, c.down) << c.before;
    }
}

}  // namespace
}  // namespace flipr

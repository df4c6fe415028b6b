// Start-up: the argument vector, the word limit, the memory minimum.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/options.h"
#include "model/command_line.h"
#include "pictures/gif_reader.h"
#include "pictures/readers.h"
#include "platform/dirsearch.h"
#include "platform/machine.h"
#include "runtime/inspect.h"
#include "runtime/near_pool.h"
#include "shell/startup.h"
#include "tests/support/clip_writer.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::CapturedOutput;
using test::ProgramExit;
using test::RunResult;
using test::ScratchDir;
using test::ThrowingExit;

std::vector<std::string> vectorOf(const std::string& commandText) {
    EXPECT_TRUE(resetProgramState());
    std::uint16_t argc = 0;
    NearPtr argv = 0;
    buildArgumentVector(commandText.c_str(), argc, argv);
    std::vector<std::string> words;
    const NearPtr* entries = nearRecord<NearPtr>(argv);
    for (std::uint16_t i = 0; i < argc; ++i) words.emplace_back(nearText(entries[i]));
    return words;
}

std::string words(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? " w" : "w") + std::to_string(i);
    return text;
}

TEST(ArgumentVector, SplitsAtSpacesAndTabsAndLowerCases) {
    EXPECT_EQ(vectorOf(""), (std::vector<std::string>{"c"}));
    EXPECT_EQ(vectorOf("  \t "), (std::vector<std::string>{"c"}));
    // Only A-Z fold: the bytes around them and those above 0x7F stay.
    EXPECT_EQ(vectorOf(" \tWalk  F1.PIC\t\t/X  \xC4[Z]@ `A{\xE9 "),
              (std::vector<std::string>{"c", "walk", "f1.pic", "/x", "\xC4[z]@", "`a{\xE9"}));
}

TEST(ArgumentVector, ThirtyWordsAreAcceptedAndThe31stEndsTheProgram) {
    EXPECT_EQ(vectorOf(words(30)).size(), 31u);
    ThrowingExit exits;
    CapturedOutput output;
    try {
        vectorOf(words(31));
        FAIL() << "a 31st word was accepted";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(output.text(), "\r\nToo many arguments\r\n");
}

TEST(ArgumentVector, TheCopyOnTheStackLeavesThePoolLessRoom) {
    ASSERT_TRUE(resetProgramState());
    const std::uint16_t before = nearFreeSpace();
    std::uint16_t argc = 0;
    NearPtr argv = 0;
    buildArgumentVector("walk f1+3", argc, argv);  // 9 characters + CR, made even, and 64 bytes of vector
    EXPECT_EQ(before - nearFreeSpace(), 12 + 64);
    EXPECT_GT(argv, heapTop());
}

TEST(StartUp, MemoryMinimumIs0x200ParagraphsAboveTheImage) {
    // The image ends at the data segment + the static data; 0x60 paragraphs
    // stay below the top.
    const unsigned imageEnd = kDataSegment + kStaticDataBytes / 16;
    EXPECT_TRUE(resetProgramState(imageEnd + 0x200 + 0x60));
    EXPECT_EQ(stackTop(), (kStaticDataBytes / 16 + 0x200) * 16);
    EXPECT_FALSE(resetProgramState(imageEnd + 0x1FF + 0x60));
    EXPECT_TRUE(resetProgramState());
    EXPECT_EQ(stackTop(), (kStaticDataBytes / 16 + 0x400) * 16);
}

TEST(StartUp, TooLittleMemoryEndsWithCode255AndItsMessage) {
    ThrowingExit exits;
    CapturedOutput output;
    const unsigned imageEnd = kDataSegment + kStaticDataBytes / 16;
    try {
        startProgram("walk f1+3", imageEnd + 0x1FF + 0x60);
        FAIL();
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 255);
    }
    EXPECT_EQ(output.text(), "Not enough memory to run program");
}

// The one reset leaves nothing of an earlier run behind: the readers'
// errors and palette offset, a directory search under way, the builder's
// options and the machine's memory.
TEST(StartUp, TheOneResetPutsEveryLayersStateBack) {
    test::ScratchDir dir;
    dir.write("a1.clp", test::clipFile(test::rawPicture(4, 4)));
    dir.write("a2.clp", test::clipFile(test::rawPicture(4, 4)));
    ASSERT_TRUE(resetProgramState());
    DirMatch match{};
    ASSERT_EQ(sysFindFirst("a*.clp", match), 0);
    loadError = kLoadNoScreenBuffer;
    loadReason = LoadReason::CodeAboveNextFree;
    paletteOffset = 240;
    slowMode = xorMode = 1;
    nearBytes(kStaticDataBytes)[0] = 0x5A;
    conventionalMemory()[0x20000] = 0xA5;

    ASSERT_TRUE(resetProgramState());
    EXPECT_EQ(sysFindNext(match), 18) << "the search of the earlier run goes on";
    EXPECT_EQ(loadError, kLoadOk);
    EXPECT_EQ(loadReason, LoadReason::None);
    EXPECT_EQ(paletteOffset, 0);
    EXPECT_EQ(slowMode, 0);
    EXPECT_EQ(xorMode, 0);
    EXPECT_EQ(nearBytes(kStaticDataBytes)[0], 0);
    EXPECT_EQ(conventionalMemory()[0x20000], 0);
    EXPECT_EQ(nearText(model::kProgramNameEntry), std::string(model::kProgramNameText));
}

TEST(StartUpBinary, ThirtyOneWordsEndBeforeTheDriverRuns) {
    ScratchDir dir;
    std::vector<std::string> args;
    // append, not "w" + ...: GCC 12 reports a false -Wrestrict in that operator+
    for (int i = 0; i < 31; ++i) args.push_back(std::string("w").append(std::to_string(i)));
    RunResult run = test::runFlipr(args, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "\r\nToo many arguments\r\n");
}

TEST(StartUpBinary, UpperCaseOptionsAndNamesArriveLowerCased) {
    ScratchDir dir;
    test::RawPicture picture = test::rawPicture(4, 2);
    dir.write("p1.pic", test::clipFile(picture));
    picture.at(0, 1, 2) = 7;
    dir.write("p2.pic", test::clipFile(picture));
    // "/S" works like "/s"; "OUT", "P1" and "P2" name out.xav, p1.pic, p2.pic.
    RunResult run = test::runFlipr({"/S", "OUT", "P1", "P2"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("p1.pic vs p2.pic"), std::string::npos) << run.output;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"out.xav", "p1.pic", "p2.pic"}));
}

TEST(HostSignals, AStandardOutputNobodyReadsDoesNotStopTheBuild) {
    ScratchDir dir;
    test::RawPicture picture = test::rawPicture(8, 4);
    dir.write("p1.pic", test::clipFile(picture));
    picture.at(0, 1, 2) = 7;
    dir.write("p2.pic", test::clipFile(picture));
    picture.at(0, 3, 5) = 9;
    dir.write("p3.pic", test::clipFile(picture));
    ASSERT_EQ(test::runFlipr({"out", "p1+3"}, dir.path()).exitCode, 0);
    const std::vector<std::uint8_t> expected = dir.read("out.xav");
    std::remove("out.xav");

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);  // every write to standard output now breaks the pipe
    const int status = test::runFliprWithOutput({"out", "p1+3"}, dir.path(), pipeEnds[1]);
    close(pipeEnds[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.read("out.xav"), expected);
}

TEST(HostSignals, AFileSizeLimitIsADiskThatIsFull) {
    ScratchDir dir;
    test::RawPicture picture = test::rawPicture(320, 200);
    dir.write("p1.pic", test::clipFile(picture));
    for (std::size_t i = 0; i < picture.data.size(); ++i) picture.data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    dir.write("p2.pic", test::clipFile(picture));

    const std::string outputPath = dir.path() + "/output.txt";
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(output, 0);
    // Room for the header, the directory and the messages, not for the frame.
    const int status = test::runFliprWithOutput({"out", "p1", "p2"}, dir.path(), output, 8192);
    close(output);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<std::uint8_t> bytes = dir.read("output.txt");
    const std::string text(bytes.begin(), bytes.end());
    const std::string failure = "Error Writing to disk\r\n";
    ASSERT_GE(text.size(), failure.size()) << text;
    EXPECT_EQ(text.substr(text.size() - failure.size()), failure) << text;
}

}  // namespace
}  // namespace flipr

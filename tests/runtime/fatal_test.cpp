// The ways the program ends, and the console text service's use.
#include "runtime/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/file_layer.h"
#include "runtime/runtime_start.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using test::CapturedOutput;
using test::ProgramExit;
using test::ScratchDir;
using test::ThrowingExit;

int exitCodeOf(void (*end)()) {
    try {
        end();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    ADD_FAILURE() << "returned";
    return -1;
}

class Exit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startRuntime()); }
    ThrowingExit exitHook;
};

TEST_F(Exit, AbortWritesItsPrefixAndMessageAndEndsWithOne) {
    CapturedOutput out;
    EXPECT_EQ(exitCodeOf([] { abortProgram("TO MANY PARAMETERS!"); }), 1);
    EXPECT_EQ(out.text(), "\r\nABORT:- TO MANY PARAMETERS!\r\n");
}

TEST_F(Exit, ConsoleTextStopsAtADollar) {
    CapturedOutput out;
    putConsoleText("ab");
    putConsoleText("");
    putConsoleText("cd$ef");
    putConsoleText("\r\n");
    EXPECT_EQ(out.text(), "abcd\r\n");
    EXPECT_EQ(exitCodeOf([] { abortProgram("cost $5"); }), 1);
    EXPECT_EQ(out.text(), "abcd\r\n\r\nABORT:- cost \r\n");
}

TEST_F(Exit, FatalErrorAndUnsignedNumbers) {
    struct Case {
        std::uint16_t value;
        const char* text;
    };
    for (const Case c : {Case{0, "0"}, Case{7, "7"}, Case{10, "10"}, Case{65535, "65535"}}) {
        CapturedOutput out;
        putConsoleUnsigned(c.value);
        EXPECT_EQ(out.text(), c.text);
    }
    CapturedOutput out;
    try {
        fatalError("Gone");
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(out.text(), "Gone\r\n");
}

TEST_F(Exit, RefusedRunIsOneLineAfterAnEmptyOne) {
    handleModes[kStandardOutput] = kHandleBinary;  // as the driver sets it
    CapturedOutput out;
    EXPECT_EQ(exitCodeOf([] { exitRefusingRun({"Output file \"", "a.pic", "\" is a picture"}); }), 1);
    EXPECT_EQ(out.text(), "\r\nOutput file \"a.pic\" is a picture\r\n");
}

TEST_F(Exit, ExitCodeKeepsItsLowEightBits) {
    struct Case {
        std::uint16_t code;
        int exitCode;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{255, 255}, Case{256, 0}, Case{0x1FF, 255}, Case{0xFFFF, 255}}) {
        static std::uint16_t code;
        code = c.code;
        EXPECT_EQ(exitCodeOf([] { exitProgram(code); }), c.exitCode) << c.code;
    }
}

TEST_F(Exit, ExitClosesTheProgramsFilesButNotTheStandardHandles) {
    ScratchDir dir;
    const FileHandle a = openFile("a.dat", "wb");
    const FileHandle b = openFile("b.dat", "w");
    const FileHandle c = openFile("c.dat", "wb");
    ASSERT_EQ(a, 5);
    ASSERT_EQ(b, 6);
    ASSERT_EQ(c, 7);
    ASSERT_EQ(closeFile(b), 0);
    handleModes[1] = kHandleBinary;  // as the driver sets it

    CapturedOutput out;
    EXPECT_EQ(exitCodeOf([] { exitProgram(0); }), 0);
    for (FileHandle h = 5; h < kHandleTableSize; ++h) EXPECT_EQ(handleModes[h], kHandleClosed) << h;
    const std::uint8_t expectedModes[] = {kHandleText, kHandleBinary, kHandleText, kHandleBinary, kHandleBinary};
    for (FileHandle h = 0; h < 5; ++h) EXPECT_EQ(handleModes[h], expectedModes[h]) << h;
    // The system's handles are really closed; standard output still works.
    EXPECT_EQ(sysWrite(a, "x", 1), -kSysErrorInvalidHandle);
    EXPECT_EQ(sysWrite(c, "x", 1), -kSysErrorInvalidHandle);
    EXPECT_EQ(writeSome(1, "still here", 10), 10);
    EXPECT_EQ(out.text(), "still here");
    // Handles are handed out from 5 again.
    EXPECT_EQ(openFile("d.dat", "wb"), 5);
}

}  // namespace
}  // namespace flipr

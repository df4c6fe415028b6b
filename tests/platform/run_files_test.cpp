#include "platform/run_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace flipr {
namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void touch(const std::string& path) { ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0644)); }

class InterruptsHeldTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/run_files_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
        runFile = directory + "/pic1.tmp";
        heldThrough = directory + "/held";
        after = directory + "/after";
        touch(runFile);
    }
    void TearDown() override {
        for (const std::string& path : {runFile, heldThrough, after}) ::unlink(path.c_str());
        ::rmdir(directory.c_str());
    }
    std::string directory, runFile, heldThrough, after;
};

// Interrupts that come inside nested holds (a file remembered while it is
// created or renamed) neither end the run nor remove its files until the
// outermost hold ends; then the files go and the first interrupt ends the
// process as it would by default. A second interrupt meanwhile is held too,
// not let through to end the process uncleaned.
TEST_F(InterruptsHeldTest, InterruptsInsideHoldsActWhenTheOutermostEnds) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        touch(runFile);
        ::unlink(heldThrough.c_str());
        EXPECT_EXIT(
            {
                removeRunFilesOnInterrupt();
                holdRunFile(runFile);
                {
                    InterruptsHeld outer;
                    {
                        InterruptsHeld inner;
                        raise(signal);
                        raise(signal == SIGINT ? SIGTERM : SIGINT);
                    }
                    if (exists(runFile)) touch(heldThrough);
                }
                touch(after);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
        EXPECT_TRUE(exists(heldThrough)) << signal;
        EXPECT_FALSE(exists(runFile)) << signal;
        EXPECT_FALSE(exists(after)) << signal;
    }
}

// Without an interrupt a hold changes nothing: the files stay remembered,
// and an interrupt after it acts at once.
TEST_F(InterruptsHeldTest, AnInterruptAfterTheHoldsActsAtOnce) {
    EXPECT_EXIT(
        {
            removeRunFilesOnInterrupt();
            holdRunFile(runFile);
            { InterruptsHeld held; }
            if (exists(runFile)) touch(heldThrough);
            raise(SIGTERM);
            touch(after);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(exists(heldThrough));
    EXPECT_FALSE(exists(runFile));
    EXPECT_FALSE(exists(after));
}

}  // namespace
}  // namespace flipr

#include "platform/run_files.h"

#include <gtest/gtest.h>

#include <csignal>

namespace flipr {
namespace {

bool interruptsWait() {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGHUP) == 1;
}

bool hangUpWaits() {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGHUP) == 1;
}

// A hold inside a hold (a file remembered while it is created or renamed)
// must not let the interrupts through when it ends: only the outermost hold
// gives the mask back, as it was before.
TEST(InterruptsHeld, NestedHoldsWaitUntilTheOutermostEnds) {
    ASSERT_FALSE(interruptsWait());
    {
        InterruptsHeld outer;
        EXPECT_TRUE(interruptsWait());
        {
            InterruptsHeld inner;
            EXPECT_TRUE(interruptsWait());
        }
        EXPECT_TRUE(interruptsWait());
    }
    EXPECT_FALSE(interruptsWait());

    // A signal the caller held already stays held.
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    sigprocmask(SIG_BLOCK, &hangUp, nullptr);
    {
        InterruptsHeld outer;
        InterruptsHeld inner;
    }
    EXPECT_TRUE(hangUpWaits());
    EXPECT_FALSE(interruptsWait());
    sigprocmask(SIG_UNBLOCK, &hangUp, nullptr);
}

}  // namespace
}  // namespace flipr

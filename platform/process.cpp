#include "platform/process.h"

#include "platform/console.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace flipr {
namespace {
ExitHook exitHook = nullptr;
}

void setExitHook(ExitHook hook) { exitHook = hook; }

void processExit(int code) {
    flushStandardOutput();
    if (exitHook != nullptr) exitHook(code);
    // Standard output was the only thing held back, so no clean-up is skipped.
    _exit(code & 0xFF);
}

void prepareHostProcess() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace flipr

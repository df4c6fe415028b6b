#include "platform/process.h"

#include "platform/console.h"
#include "platform/run_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace flipr {
namespace {
ExitHook exitHook = nullptr;
}

void setExitHook(ExitHook hook) { exitHook = hook; }

void processExit(int code) {
    flushStandardOutput();
    // A run that ends before its files are complete leaves none of them.
    removeRunFiles();
    if (exitHook != nullptr) exitHook(code);
    // Standard output was the only thing held back, so no clean-up is skipped.
    _exit(code & 0xFF);
}

void prepareHostProcess() {
    // A standard descriptor the program was started without would be given
    // to the first file it opens, and the messages for standard output would
    // go into that file. In order, so that each open takes the one closed.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    removeRunFilesOnInterrupt();
}

}  // namespace flipr

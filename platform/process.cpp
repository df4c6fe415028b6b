#include "platform/process.h"

#include "platform/console.h"
#include "platform/run_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace flipr {
namespace {
ExitHook exitHook = nullptr;
}

void setExitHook(ExitHook hook) { exitHook = hook; }

void processExit(int code) {
    flushStandardOutput();
    if (exitHook != nullptr) exitHook(code);
    // A run that ends before its files are complete leaves none of them.
    removeRunFiles();
    // Standard output was the only thing held back, so no clean-up is skipped.
    _exit(code & 0xFF);
}

int runApart(int (*task)(const void* argument), const void* argument) {
    flushStandardOutput();
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        setStandardOutputFd(discard >= 0 ? discard : 1);
        // The copy holds no file of the run's own; ending it must not
        // remove any.
        setExitHook([](int) { _exit(kTaskEndedProgram); });
        const int result = task(argument);
        _exit(result >= 0 && result < kTaskEndedProgram ? result : kTaskEndedProgram);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

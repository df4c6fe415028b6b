#include "platform/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace flipr {
namespace {

// A fixed table, so that a signal handler can walk it without allocating.
// The run holds at most the temporary output and two picture files.
constexpr int kSlots = 8;
constexpr std::size_t kPathBytes = 4096;

struct RunFile {
    bool used;
    dev_t device;
    ino_t inode;
    char path[kPathBytes];
};
RunFile runFiles[kSlots];

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Holds alive now; the signal handler never takes one. While one is, an
// interrupt is only noted in `deferred` and acted on when the outermost hold
// ends: a flag costs no system call, where blocking the signals took two.
volatile std::sig_atomic_t holdDepth = 0;
volatile std::sig_atomic_t deferred = 0;

RunFile* slotFor(const std::string& path) {
    for (RunFile& file : runFiles) {
        if (file.used && path == file.path) return &file;
    }
    return nullptr;
}

// Removes the files and ends the process as `signal` does by default. The
// other interrupts wait meanwhile (in the handler its mask holds them).
void endByInterrupt(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    removeRunFiles();
    // The signal is held while the handler runs, so it arrives again with its
    // default action when the handler returns; outside one, at once.
    raise(signal);
}

void onInterrupt(int signal) {
    if (holdDepth > 0) {
        if (deferred == 0) deferred = signal;
        return;
    }
    endByInterrupt(signal);
}

}  // namespace

InterruptsHeld::InterruptsHeld() {
    holdDepth = holdDepth + 1;
    // The handler must see the hold before anything it guards is changed.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

InterruptsHeld::~InterruptsHeld() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (holdDepth > 1) {
        holdDepth = holdDepth - 1;
        return;
    }
    // An interrupt that comes between the look at `deferred` and the end of
    // the hold is seen by the second look. When one came, the interrupts
    // are blocked first, so that the files are removed once and the first
    // one ends the process.
    const int signal = deferred;
    if (signal == 0) {
        holdDepth = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (deferred == 0) return;
    }
    sigset_t held;
    sigemptyset(&held);
    for (int interrupt : kInterrupts) sigaddset(&held, interrupt);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    holdDepth = 0;
    const int pending = deferred;
    endByInterrupt(pending);
    // raise() delivers the default action only once the mask lets it.
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

void holdRunFile(const std::string& path) {
    struct stat info {};
    if (path.size() >= kPathBytes || ::lstat(path.c_str(), &info) != 0) return;
    holdRunFile(path, info.st_dev, info.st_ino);
}

void holdRunFile(const std::string& path, dev_t device, ino_t inode) {
    if (path.size() >= kPathBytes) return;
    InterruptsHeld held;
    RunFile* file = slotFor(path);
    for (int i = 0; file == nullptr && i < kSlots; ++i) {
        if (!runFiles[i].used) file = &runFiles[i];
    }
    if (file == nullptr) return;
    file->device = device;
    file->inode = inode;
    std::memcpy(file->path, path.c_str(), path.size() + 1);
    file->used = true;
}

void moveRunFile(const std::string& from, const std::string& to) {
    InterruptsHeld held;
    if (RunFile* existing = slotFor(to)) existing->used = false;
    RunFile* file = slotFor(from);
    if (file == nullptr) return;
    if (to.size() >= kPathBytes) {
        file->used = false;
        return;
    }
    std::memcpy(file->path, to.c_str(), to.size() + 1);
}

void releaseRunFile(const std::string& path) {
    InterruptsHeld held;
    if (RunFile* file = slotFor(path)) file->used = false;
}

void removeRunFiles() {
    for (RunFile& file : runFiles) {
        if (!file.used) continue;
        struct stat info {};
        if (::lstat(file.path, &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode)
            ::unlink(file.path);
        file.used = false;
    }
}

void removeRunFilesOnInterrupt() {
    for (int signal : kInterrupts) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        for (int other : kInterrupts) sigaddset(&action.sa_mask, other);
        // No SA_RESETHAND: a second interrupt during a hold must still be
        // deferred; endByInterrupt restores the default itself. A system
        // call the handler interrupts inside a hold goes on as if nothing
        // came (outside one the handler does not return).
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace flipr

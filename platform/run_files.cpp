#include "platform/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Holds alive now; the signal handler never takes one.
int holdDepth = 0;

RunFile* slotFor(const std::string& path) {
    for (RunFile& file : runFiles) {
        if (file.used && path == file.path) return &file;
    }
    return nullptr;
}

void onInterrupt(int signal) {
    removeRunFiles();
    // The handler was installed to run once; the signal, held while it runs,
    // arrives again with its default action when the handler returns.
    raise(signal);
}

}  // namespace

InterruptsHeld::InterruptsHeld() {
    if (holdDepth++ > 0) return;
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kInterrupts) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

InterruptsHeld::~InterruptsHeld() {
    if (--holdDepth > 0) return;
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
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
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace flipr

// Files this run made that must not outlive a failed or interrupted run:
// the output being built under its temporary name and slow mode's picture
// files. Each is remembered with its device and inode, so that removing it
// never takes a file someone else put under the same name meanwhile.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace flipr {

// Remembers the file now at `path` (nothing when there is none).
void holdRunFile(const std::string& path);
// Remembers the file just made at `path`, whose device and inode the caller
// took from its open descriptor.
void holdRunFile(const std::string& path, dev_t device, ino_t inode);
// The remembered file at `from` now has the name `to`.
void moveRunFile(const std::string& from, const std::string& to);
// Forgets the file at `path` (it was removed, or is kept for good).
void releaseRunFile(const std::string& path);

// While alive, the interrupts that remove the run's files wait: a file
// created or renamed and remembered under one hold is never half known.
// An interrupt that comes meanwhile is noted, and acted on (the files
// removed, the process ended) as soon as the outermost hold ends. Holds
// nest and cost no system call unless an interrupt came.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// Removes every remembered file that is still where it was, and forgets
// them all. Safe to call from a signal handler.
void removeRunFiles();

// From now on SIGINT, SIGTERM and SIGHUP remove the run's files and then
// end the process the way the signal does by default. A signal the process
// was started with ignored stays ignored.
void removeRunFilesOnInterrupt();

}  // namespace flipr

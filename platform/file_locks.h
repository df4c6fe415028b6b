// The advisory locks that keep runs apart: slow mode's lock on its folder,
// and the lock every run holds on its temporary output, by which a later run
// tells the temporary outputs of runs that are gone (killed, or the machine
// went down) from those of runs still going. Process IDs tell nothing here:
// they are reused, and a folder may be shared across machines.
#pragma once

#include <string>

namespace flipr {

enum class FolderLock {
    Held,         // this process holds it
    Busy,         // another process holds it
    Unreadable,   // no lock to be had: the folder cannot be read
    Unsupported,  // no lock to be had: neither kind works here
};

// Takes the current directory's lock for the rest of the process. Adds no
// file to the directory.
FolderLock lockWorkingFolder();

// Takes the lock of a temporary output just created under `path` on its
// descriptor. True when the file is this run's: locked and still under that
// name, or on a file system that takes no locks. False when another run has
// taken it for abandoned and removes it, or has removed it already: the
// caller tries another name.
bool lockTemporaryOutput(int fd, const std::string& path);

// Whether `name` has the form of a temporary output, ".flipr-<n>-<n>.tmp".
bool isTemporaryOutputName(const std::string& name);

// Removes every temporary output in `directory` ("" for the current one)
// whose lock can be taken at once: the run that made it is gone.
void removeAbandonedOutputs(const std::string& directory);

// Lets go of the folder lock, for a fresh start of the program in tests.
void releaseFolderLock();

}  // namespace flipr

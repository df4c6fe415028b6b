// Slow mode's picture files, pic1.tmp and pic2.tmp in the current directory,
// belong to one run at a time.
#pragma once

#include <cstdint>
#include <functional>

namespace flipr {

// Claims both files for this run before either is written: takes the
// directory's advisory lock for the rest of the run, has the file services
// open and create them without following symbolic links or writing through
// other names of them, and marks them to be removed should the run fail or
// be interrupted. Refuses the run (one line, exit 1, nothing touched) when
// another run holds the lock or no lock is to be had, when either name is a
// symbolic link, or when either is a picture of the run (by its name, or by
// another name of the same file). `selectPicture(k)` makes picture k
// (0 ... count - 1) the next one to open and gives its name as it will be
// opened. A file left by a run that ended without cleaning up holds no lock
// and is simply written over.
void claimSlowModeFiles(std::uint16_t count, const std::function<const char*(std::uint16_t)>& selectPicture);

}  // namespace flipr

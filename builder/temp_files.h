// Slow mode's picture files, pic1.tmp and pic2.tmp in the current directory,
// belong to one run at a time.
#pragma once

namespace flipr {

// Claims both files for this run before either is written: takes the
// directory's advisory lock for the rest of the run, has the file services
// open and create them without following symbolic links, and marks them to
// be removed should the run fail or be interrupted. Refuses the run (one
// line, exit 1, nothing touched) when another run holds the lock or when
// either name is a symbolic link. A file left by a run that ended without
// cleaning up holds no lock and is simply written over.
void claimSlowModeFiles();

}  // namespace flipr

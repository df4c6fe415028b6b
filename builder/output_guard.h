// The XAV output file: the checks that keep a run from writing over a
// picture, and the way the file is written so that a failed or interrupted
// run leaves the earlier file of that name, never a broken one.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

// Refuses the run (one line naming the file and why, exit 1) when the output
// would destroy a picture or a file of the run itself: when it is the same
// file as any picture of the run, by any name that leads to it; when it
// exists and reads as a picture (unless it is an XAV file, such as the one
// an earlier run of the same command left); or, in slow mode, when it is
// pic1.tmp or pic2.tmp. `selectPicture(context, k)` makes picture k
// (0 ... count - 1) the next one to open and gives its name as it will be
// opened; `context` is passed to it untouched.
using PictureSelector = const char* (*)(const void* context, std::uint16_t k);
void refuseUnsafeOutput(const char* output, std::uint16_t count, PictureSelector selectPicture, const void* context);

struct OutputFile {
    FileHandle handle = 0;
    bool replacing = false;  // built under a temporary name beside the output
};

// A regular file, or a name with no file yet, is built under a new temporary
// name in the same directory and takes the output's name only at the end;
// anything else (a device, a pipe) is written directly. False when the file
// cannot be created.
bool openOutput(const char* name, OutputFile& output);
// Whether the output can go back to its start for the final rewrite of the
// header and directory (a pipe or a terminal cannot).
bool outputRewinds(const OutputFile& output);
// Closes the output and, when it was built under a temporary name, gives it
// the output's name. False when either fails.
bool finishOutput(OutputFile& output);

}  // namespace flipr

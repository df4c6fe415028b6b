// Slow mode: the two pictures of a frame live in temporary files in the
// current directory, each a byte-for-byte copy of the picture's pixel block
// (planes of planeParagraphs * 16 bytes, one after another).
#pragma once

#include <cstdint>

#include "builder/output_guard.h"
#include "pictures/picture.h"
#include "platform/types.h"

namespace flipr {

extern const char kOlderTempName[];  // "pic1.tmp": the older picture of the frame
extern const char kNewerTempName[];  // "pic2.tmp": the newer picture

// Creates (or empties) the file and writes the whole pixel block into it in
// pieces of at most 0x8000 bytes. The picture keeps its block. Returns false
// when the file cannot be created or written in full, or when the picture
// has pixels to write but no block.
bool spillPicture(const char* name, const Picture& picture);

// One temporary file opened for reading back, and where its position is.
struct SpilledFile {
    FileHandle handle = 0;
    std::uint32_t position = 0;
};

// Opens "pic1.tmp" and "pic2.tmp" with "rb". When either cannot be opened,
// closes the one that was and returns false with both handles 0.
bool openSpilledPair(SpilledFile& older, SpilledFile& newer);
// Closes "pic1.tmp", then "pic2.tmp" (handles that are 0 are left alone).
void closeSpilledPair(SpilledFile& older, SpilledFile& newer);

// pic1.tmp and pic2.tmp belong to one run at a time.
// Claims both files for this run before either is written: takes the
// directory's advisory lock for the rest of the run, has the file services
// open and create them without following symbolic links or writing through
// other names of them, and marks them to be removed should the run fail or
// be interrupted. Refuses the run (one line, exit 1, nothing touched) when
// another run holds the lock or no lock is to be had, when either name is a
// symbolic link, or when either is a picture of the run (by its name, or by
// another name of the same file). `selectPicture(context, k)` makes
// picture k (0 ... count - 1) the next one to open and gives its name as it will be
// opened. A file left by a run that ended without cleaning up holds no lock
// and is simply written over.
void claimSlowModeFiles(std::uint16_t count, PictureSelector selectPicture, const void* context);

}  // namespace flipr

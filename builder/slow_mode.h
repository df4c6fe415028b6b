// Slow mode: the two pictures of a frame live in temporary files in the
// current directory, each a byte-for-byte copy of the picture's pixel block.
#pragma once

#include "pictures/picture.h"

namespace flipr {

extern const char kOlderTempName[];  // "pic1.tmp": the older picture of the frame
extern const char kNewerTempName[];  // "pic2.tmp": the newer picture

// Creates (or empties) the file and writes the whole pixel block into it in
// pieces of at most 0x8000 bytes. The picture keeps its block. Returns false
// when the file cannot be created or written in full.
bool spillPicture(const char* name, const Picture& picture);

}  // namespace flipr

// Slow mode: the two pictures of a frame live in temporary files in the
// current directory, each a byte-for-byte copy of the picture's pixel block
// (planes of planeParagraphs * 16 bytes, one after another).
#pragma once

#include <cstdint>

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

}  // namespace flipr

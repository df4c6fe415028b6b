// Every structural rule of an XAV file, checked without any picture: the
// frames lie inside the file, back to back from the end of the directory;
// each body decodes to exactly its rectangle in every plane; an empty
// rectangle is all zero with no bytes; whatever follows a frame's codes, and
// whatever comes before the first frame, is zero alignment that brings the
// frames to a common sector multiple; nothing follows the last frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/xav_file.h"

namespace flipr::player {

struct Problem {
    unsigned frame = 0;  // from 1; 0 for the file as a whole
    std::string text;
};

struct FrameLayout {
    bool decoded = false;         // its codes cover its rectangle exactly
    std::uint32_t codeBytes = 0;  // when decoded
    std::uint32_t alignmentBytes = 0;
};

struct Layout {
    std::vector<FrameLayout> frames;
    std::uint64_t leadingBytes = 0;  // between the directory and the first frame
    std::uint64_t codeBytes = 0;     // of all decoded frames
    std::uint64_t alignmentBytes = 0;
    std::uint32_t sectorBytes = 0;  // the alignment unit; 0 when the frames are not aligned
    std::vector<Problem> problems;
};

// With `storedValues`, the walk over each frame's codes also sets
// (*storedValues)[v] for every byte value v they store (markStoredValues).
Layout examineXav(const XavFile& xav, std::array<std::uint8_t, 256>* storedValues = nullptr);

// "NAME: frame K: TEXT", or "NAME: TEXT" for the whole file.
std::string problemLine(const std::string& name, const Problem& problem);

}  // namespace flipr::player

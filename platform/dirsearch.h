// The modelled system's directory search: the first and then each next
// ordinary file that matches a pattern with "*" and "?".
//
// Matching ignores letter case; "*" and "*.*" match every file. Only ordinary
// files are reported (no directories, hidden files or devices), sorted by
// name so that numbered frames come out in sequence. The directory part of
// the pattern (up to the last "\", "/" or ":") names the directory searched.
#pragma once

#include <cstdint>

namespace flipr {

// Longest name a match reports, without its terminator; longer host names
// are not reported.
constexpr int kDirMatchNameMax = 255;

struct DirMatch {
    char name[kDirMatchNameMax + 1];  // the file's name, no directory part
};

// Both return 0 with `match` filled, or an error code: 18 when no (further)
// file matches, 3 when the directory cannot be searched.
std::uint16_t sysFindFirst(const char* pattern, DirMatch& match);
std::uint16_t sysFindNext(DirMatch& match);

}  // namespace flipr

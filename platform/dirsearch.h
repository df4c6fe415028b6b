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
    std::uint32_t found;              // names this very file for sysUseFoundFile
};

// Both return 0 with `match` filled, or an error code: 18 when no (further)
// file matches, 3 when the directory cannot be searched.
std::uint16_t sysFindFirst(const char* pattern, DirMatch& match);
std::uint16_t sysFindNext(DirMatch& match);

// Until the next call, opening exactly the text `name` opens the file that a
// search reported as `found`, even where another file's name differs from
// it only in letter case. A `found` of 0 ends it.
void sysUseFoundFile(const char* name, std::uint32_t found);

// Forgets the last search and every file reported (start-up).
void resetDirectorySearch();

}  // namespace flipr

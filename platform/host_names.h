// How the modelled system's file names map onto host paths.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/command_line.h"

// Each directory is read at most once into a table (folded name -> stored
// names) and the table is kept true for the entries this program adds and
// removes itself; a directory changed by someone else (its modification
// time moved) is read again. Every lookup after the first is a table look-up,
// whatever the size of the directory.
namespace flipr {

// The host path for a name of the modelled file system: a backslash is a
// directory separator like "/", and each component that does not exist as
// written is replaced by the entry of its directory that matches it without
// regard to letter case (the first in byte order when several do). A
// component that matches nothing stays as written, so the result can name
// a file that is still to be created. A name that is pinned (pinHostName)
// gives its pinned path instead.
std::string hostPathFor(const char* name);

// hostPathFor, and what it learnt on the way about the path it gives: when
// `probed`, lstat() of that very path was tried, with `error` its errno (0
// when the entry exists, `info` then holding what lstat() gave). Callers use
// it instead of asking again.
struct HostPath {
    std::string path;
    bool probed = false;
    int error = 0;
    struct stat info {};
};
HostPath resolveHostPath(const char* name);

// The host path of a name as written: the pinned path of a pinned name, else
// the name with backslashes turned into "/". When a file of that path
// exists, it is the path hostPathFor gives.
std::string hostPathAsWritten(const char* name);

// ASCII-only case folding, as the modelled file system compares names.
using model::foldCase;

// Every entry of a directory ("" for the current one) as stored, in byte
// order; "." and ".." are not listed. False when it cannot be read.
bool listDirectory(const std::string& directory, std::vector<std::string>& names);

// Keep the tables true after this program added or removed `path`.
void noteEntryAdded(const std::string& path);
void noteEntryRemoved(const std::string& path);
// An entry this program renamed; one look at the directory when both names
// lie in the same one.
void noteEntryMoved(const std::string& from, const std::string& to);

// The same for a change this program made to an entry of the current
// directory without looking at the directory afterwards: the table, if there
// is one, learns the change but is read again before it is next used, since
// whether anyone else changed the directory meanwhile is not known.
void noteOwnChangeUnseen(const std::string& name, bool added);

// Until unpinned, exactly the text `name` resolves to `hostPath`: a name a
// directory search reported opens that very file, even where another entry
// differs from it only in letter case. An empty path unpins.
void pinHostName(const char* name, const std::string& hostPath);

// Number of times a directory was read since the last reset (for tests).
std::uint32_t directoryReads();

// Forgets every table and pin, for a fresh start of the program.
void resetHostNames();

}  // namespace flipr

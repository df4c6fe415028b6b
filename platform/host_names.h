// How the modelled system's file names map onto host paths.
#pragma once

#include <string>

namespace flipr {

// The host path for a name of the modelled file system: a backslash is a
// directory separator like "/", and each component that does not exist as
// written is replaced by the entry of its directory that matches it without
// regard to letter case (the first in byte order when several do). A
// component that matches nothing stays as written, so the result can name
// a file that is still to be created.
std::string hostPathFor(const char* name);

// ASCII-only case folding, as the modelled file system compares names.
char foldCase(char c);

}  // namespace flipr

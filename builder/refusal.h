// A run refused before it changes anything: one line that names the file
// and says why, then exit code 1.
#pragma once

#include <initializer_list>

namespace flipr {

// Prints the pieces as one line (after an empty one, like the picture
// messages) and ends the program with code 1.
[[noreturn]] void refuseRun(std::initializer_list<const char*> pieces);

}  // namespace flipr

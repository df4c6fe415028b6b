// The console text service and where standard output goes.
#pragma once

#include <cstddef>

namespace flipr {

// Writes `text` to standard output up to its first "$" (not written), or up
// to `limit` bytes when it holds no "$"; unbuffered.
void consoleWriteDollar(const char* text, std::size_t limit);

// Host descriptor behind the standard output handle (1). Tests point it at a
// file to capture what the program prints.
int standardOutputFd();
void setStandardOutputFd(int fd);

}  // namespace flipr

// The console text service and where standard output goes.
#pragma once

#include <cstddef>

namespace flipr {

// Writes `text` to standard output up to its first "$" (not written), or up
// to `limit` bytes when it holds no "$".
void consoleWriteDollar(const char* text, std::size_t limit);

// Standard output goes out a line at a time: a write that ends a line (or
// fills the 4 KiB buffer) passes everything collected so far to the host.
// The standard output handle's writes come here too, so all texts keep their
// order. A host that refuses the bytes loses them, as a console would.
void writeStandardOutput(const void* bytes, std::size_t length);
// Passes what is collected on at once; the process end does this.
void flushStandardOutput();

// Host descriptor behind the standard output handle (1). Tests point it at a
// file to capture what the program prints; switching flushes first.
int standardOutputFd();
void setStandardOutputFd(int fd);

}  // namespace flipr

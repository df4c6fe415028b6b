// Ending the process.
#pragma once

namespace flipr {

// A replacement for the host's process end, for harnesses that run the program
// in-process (fuzzers, unit tests). It must not return.
using ExitHook = void (*)(int code);
void setExitHook(ExitHook hook);

// Ends the process with the code's low 8 bits, or hands the code to the exit
// hook when one is set.
[[noreturn]] void processExit(int code);

// Host set-up before the program runs. The modelled system never ended a
// program for a write: a standard output whose reader has gone away, or a file
// grown past the host's size limit, must make the write fail (a short or
// refused transfer the program reports) instead of ending the process by a
// signal with its files half written.
void prepareHostProcess();

}  // namespace flipr

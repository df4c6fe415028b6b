// Ending the process.
#pragma once

namespace flipr {

// A replacement for the real process end, for harnesses that run the program
// in-process (fuzzers, unit tests). It must not return.
using ExitHook = void (*)(int code);
void setExitHook(ExitHook hook);

// Ends the process with the code's low 8 bits, or hands the code to the exit
// hook when one is set.
[[noreturn]] void processExit(int code);

}  // namespace flipr

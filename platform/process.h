// Ending the process.
#pragma once

namespace flipr {

// A replacement for the host's process end, for harnesses that run the program
// in-process (fuzzers, unit tests). It must not return.
using ExitHook = void (*)(int code);
void setExitHook(ExitHook hook);

// Removes the files the run has not finished (see run_files.h), then ends
// the process with the code's low 8 bits, or hands the code to the exit hook
// when one is set.
[[noreturn]] void processExit(int code);

// Host set-up before the program runs. The modelled system never ended a
// program for a write: a standard output whose reader has gone away, or a file
// grown past the host's size limit, must make the write fail (a short or
// refused transfer the program reports) instead of ending the process by a
// signal with its files half written. Closed standard descriptors are
// opened on /dev/null, and an interrupt removes the run's unfinished files.
void prepareHostProcess();

// Runs `task` in a copy of the process and gives its result (0 ... 99), so
// that nothing the task does to the program's memory or state remains: the
// program goes on exactly as if it had never run. The copy's standard output
// is discarded. When the task ends the program instead of returning, the
// result is kTaskEndedProgram; -1 when no copy could be made.
constexpr int kTaskEndedProgram = 100;
int runApart(int (*task)(const void* argument), const void* argument);

}  // namespace flipr

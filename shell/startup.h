// Start-up: from the command text to driverMain.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/types.h"

namespace flipr {

// The program's one reset: puts the whole program and the machine into
// their start state (memory top in paragraphs) without running anything.
// The start-up, the test fixtures, the fuzz harnesses and the benchmarks
// call it; it runs the layers' resets from the machine up (startRuntime,
// startReaders, resetBuilder), so that no state is left out. The player,
// which has no builder, calls startReaders.
bool resetProgramState(unsigned memoryTop = kDisplayMemory);

// Builds the lower-cased argument vector from the command text on the
// simulated stack; ends the program on a 31st word.
void buildArgumentVector(const char* commandText, std::uint16_t& argc, NearPtr& argv);

// Runs the start-up on the command text (the words after the program's
// name, as typed) and calls driverMain. Never returns.
[[noreturn]] void startProgram(const char* commandText, unsigned memoryTop = kDisplayMemory);

}  // namespace flipr

// Start-up: from the command text to driverMain.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/types.h"

namespace flipr {

// Puts the whole program and the machine into their start state (memory top
// in paragraphs) without running anything; for tests.
bool resetProgramState(unsigned memoryTop = kDisplayMemory);

// Builds the lower-cased argument vector from the command text on the
// simulated stack; ends the program on a 31st word.
void buildArgumentVector(const char* commandText, std::uint16_t& argc, NearPtr& argv);

// Runs the start-up on the command text (the words after the program's
// name, as typed) and calls driverMain. Never returns.
[[noreturn]] void startProgram(const char* commandText, unsigned memoryTop = kDisplayMemory);

}  // namespace flipr

// Start-up: from the command text to driverMain.
#pragma once

namespace flipr {

// Puts the whole program and the machine into their start state (memory top
// in paragraphs) without running anything; for tests.
bool resetProgramState(unsigned memoryTop = 0xA000);

// Runs the start-up on the command text (the words after the program's
// name, as typed) and calls driverMain. Never returns.
[[noreturn]] void startProgram(const char* commandText, unsigned memoryTop = 0xA000);

}  // namespace flipr

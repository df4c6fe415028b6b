// The ways every part of the program ends it, and the console text service
// for the start-up's and the allocators' messages.
#pragma once

#include <cstdint>

namespace flipr {

// Closes every file the program opened (handles 5 up) and ends the process
// with the code's low 8 bits.
[[noreturn]] void exitProgram(std::uint16_t code);

// Writes "\r\nABORT:- ", the message and "\r\n", then ends with code 1.
[[noreturn]] void abortProgram(const char* message);

// Writes a text through the console text service (which stops at a "$").
void putConsoleText(const char* text);

}  // namespace flipr

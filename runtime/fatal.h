// Every way the program ends, and every fixed message it prints on the way
// out, one place each (a refused run's words excepted: see
// exitRefusingRun). The start-up's and the allocators' messages go through
// the console text service, the pictures' and the driver's through the file
// layer's standard output handle; both reach the same console in order.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace flipr {

// Closes every file the program opened (handles 5 up) and ends the process
// with the code's low 8 bits.
[[noreturn]] void exitProgram(std::uint16_t code);

// Writes "\r\nABORT:- ", the message and "\r\n", then ends with code 1.
[[noreturn]] void abortProgram(const char* message);

// Writes the text and "\r\n" through the console text service, then ends
// with code 1.
[[noreturn]] void fatalError(const char* text);

// Writes a text through the console text service (which stops at a "$").
void putConsoleText(const char* text);
// Writes the decimal digits of a value through the console text service.
void putConsoleUnsigned(std::uint16_t value);

// Start-up. There is no room to run: "Not enough memory to run program",
// code 255, before any file is open.
[[noreturn]] void exitNoMemoryToRun();
// "\r\nToo many arguments\r\n", code 1.
[[noreturn]] void exitTooManyArguments();
// The expanded argument list outgrows its room: the abort message
// "TO MANY PARAMETERS!", code 1.
[[noreturn]] void exitTooManyParameters();

// The near pool cannot serve a request of `requested` bytes.
[[noreturn]] void exitNearOverflow(std::uint16_t requested, std::uint16_t bytesFree);
// A block handed to the near pool's release is not one it gave out.
[[noreturn]] void exitNearDeallocationError();

enum class FarRequest { Allocation, Reallocation };
// The far allocator cannot serve a request; both figures in kilobytes of 64
// paragraphs.
[[noreturn]] void exitFarOverflow(FarRequest request, std::uint16_t kilobytesRequested, std::uint16_t kilobytesFree);

// A picture file that cannot be used: `name` as given, then `extension`.
[[noreturn]] void exitInvalidPicture(const char* name, const char* extension = "");
// A picture reader could not get a work buffer.
[[noreturn]] void exitNoMemoryForPicture(const char* name);

// The XAV file or a temporary file could not be created or written.
[[noreturn]] void exitWriteError();
// The usage text: a command line the driver cannot run.
[[noreturn]] void exitWithUsage();

// A run refused before it changes anything: an empty line, the pieces as
// one line, code 1. Each refusal is worded once, by the check that makes it
// and in the names of the files it guards, so its words stay beside that
// check; only the way out is kept here with the others.
[[noreturn]] void exitRefusingRun(std::initializer_list<const char*> pieces);

}  // namespace flipr

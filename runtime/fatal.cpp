#include "runtime/fatal.h"

#include <cstring>

#include "platform/console.h"
#include "platform/process.h"
#include "runtime/console_out.h"
#include "runtime/file_layer.h"
#include "runtime/text.h"

namespace flipr {
namespace {

const char* const kUsage[] = {
    "",
    "FLIPR  - XAV data generator",
    "         Version 1.9b BETA - November 2, 1988",
    "Builds delta animations from a sequence of still pictures",
    "Frames hold only the bytes that change from one picture to the next",
    "",
    "To use this utility, execute the following command:",
    "",
    "FLIPR {/s /x /d:nsector /2} xavname pic1 pic2 pic3 pic4 ...",
    "",
    "The parameters are as follows:",
    "",
    "/s          - Slow operation (keeps pictures on disk instead of in memory)",
    "",
    "/x          - Generate XORed XAVs for both forward and reverse playback",
    "",
    "/d:nsector  - Make XAV on nsector boundries",
    "",
    "/2          - Skip every other picture for 2 page animation",
};

// "\r\n<text>\"<name><extension>\"\r\n" on standard output, then code 1.
[[noreturn]] void exitNamingPicture(const char* text, const char* name, const char* extension) {
    putText(text);
    putText(name);
    putText(extension);
    putText("\"\r\n");
    exitProgram(1);
}

}  // namespace

void exitProgram(std::uint16_t code) {
    closeAllFiles();
    processExit(code & 0xFF);
}

void abortProgram(const char* message) {
    putConsoleText("\r\nABORT:- ");
    putConsoleText(message);
    putConsoleText("\r\n");
    exitProgram(1);
}

void fatalError(const char* text) {
    putConsoleText(text);
    putConsoleText("\r\n");
    exitProgram(1);
}

void putConsoleText(const char* text) {
    // The service stops at a "$"; the terminator is where it would have been
    // put for the call.
    consoleWriteDollar(text, std::strlen(text));
}

void putConsoleUnsigned(std::uint16_t value) {
    char buffer[kNumberTextBytes];
    putConsoleText(formatDigits(buffer + sizeof buffer, value, 10));
}

void exitNoMemoryToRun() {
    putConsoleText("Not enough memory to run program");
    processExit(255);
}

void exitTooManyArguments() {
    putConsoleText("\r\nToo many arguments\r\n");
    exitProgram(1);
}

void exitTooManyParameters() { abortProgram("TO MANY PARAMETERS!"); }

void exitNearOverflow(std::uint16_t requested, std::uint16_t bytesFree) {
    putConsoleText("Internal Memory allocation overflow, ");
    putConsoleUnsigned(requested);
    putConsoleText(" bytes requested,  ");
    putConsoleUnsigned(bytesFree);
    putConsoleText(" bytes free\r\n\r\n");
    exitProgram(1);
}

void exitNearDeallocationError() { fatalError("Internal memory deallocation error in free()"); }

void exitFarOverflow(FarRequest request, std::uint16_t kilobytesRequested, std::uint16_t kilobytesFree) {
    putConsoleText(request == FarRequest::Allocation ? "External Memory allocation overflow, "
                                                     : "External Memory reallocation overflow, ");
    putConsoleUnsigned(kilobytesRequested);
    putConsoleText("k requested,  ");
    putConsoleUnsigned(kilobytesFree);
    putConsoleText("k free\r\n\r\n");
    exitProgram(1);
}

void exitInvalidPicture(const char* name, const char* extension) {
    exitNamingPicture("\r\nInvalid Picture file \"", name, extension);
}

void exitNoMemoryForPicture(const char* name) { exitNamingPicture("\r\nNot enough memory for picture\"", name, ""); }

void exitWriteError() {
    putText("Error Writing to disk\r\n");
    exitProgram(1);
}

void exitWithUsage() {
    for (const char* line : kUsage) putLine(line);
    exitProgram(1);
}

void exitRefusingRun(std::initializer_list<const char*> pieces) {
    putText("\r\n");
    for (const char* piece : pieces) putText(piece);
    putText("\r\n");
    exitProgram(1);
}

}  // namespace flipr

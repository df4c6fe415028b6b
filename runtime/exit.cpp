#include "runtime/exit.h"

#include <cstring>

#include "platform/console.h"
#include "platform/process.h"
#include "runtime/file_layer.h"

namespace flipr {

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

void putConsoleText(const char* text) {
    // The service stops at a "$"; the terminator is where it would have been
    // put for the call.
    consoleWriteDollar(text, std::strlen(text));
}

}  // namespace flipr

/*
 * Prints a refusal's pieces with nothing between them, so callers supply the spaces, then exits.
 */
#include "builder/refusal.h"

#include "runtime/console_out.h"
#include "runtime/fatal.h"

namespace flipr {

void refuseRun(std::initializer_list<const char*> pieces) {
    putText("\r\n");
    for (const char* piece : pieces) putText(piece);
    putText("\r\n");
    exitProgram(1);
}

}  // namespace flipr

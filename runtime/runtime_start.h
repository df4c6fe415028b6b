// The runtime's start: every state below the readers put back, the near data
// area sized as the start-up does and the rest of memory handed back to the
// system, where the far allocator finds it.
#pragma once

#include "platform/machine.h"

namespace flipr {

// Puts the machine (with the given memory top), the file services, the
// directory search, the near pool, the far allocator and the file layer into
// their start state, sizes the near data area as the start-up does, and
// lays out the static data (its uninitialised part cleared, the
// program-name entry). Returns false when fewer than 0x200 paragraphs are
// available above the loaded image (nothing is sized then).
//
// One link of the program's one reset: resetProgramState (shell/startup.h)
// calls it and then the readers' and the builder's resets.
bool startRuntime(unsigned memoryTop = kDisplayMemory);

}  // namespace flipr

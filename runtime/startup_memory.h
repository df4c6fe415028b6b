// Sizing of the near data area at start-up and handing the rest of memory
// back to the system, plus the reset of all run-time state.
#pragma once

#include "platform/machine.h"

namespace flipr {

// Puts the machine (with the given memory top), the near pool, the far
// allocator and the file layer into their start state and sizes the near
// data area as the start-up does. Returns false when fewer than 0x200
// paragraphs are available above the loaded image (nothing is sized then).
bool startRuntime(unsigned memoryTop = kDisplayMemory);

}  // namespace flipr

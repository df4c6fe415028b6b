// The build driver: from the argument vector to a finished XAV file.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

// argv is a near pointer to `argc` near text pointers; entry 0 is the
// program-name entry "c". Never returns.
[[noreturn]] void driverMain(std::uint16_t argc, NearPtr argv);

// Puts the option settings and the driver's state into their start state.
void resetBuilder();

}  // namespace flipr

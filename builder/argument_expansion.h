// Expansion of the argument list (file patterns, numbered sequences). The
// driver runs it first; it is defined with the rest of the program shell.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

// Replaces the vector (a near pointer to `argc` near text pointers) by its
// expansion; both live in the near pool for the rest of the run.
void expandArguments(std::uint16_t& argc, NearPtr& argv);

}  // namespace flipr

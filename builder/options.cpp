#include "builder/options.h"

namespace flipr {

std::uint16_t slowMode = 0, xorMode = 0;

}  // namespace flipr

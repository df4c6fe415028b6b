// Option settings, fixed by the driver before the first picture is read.
#pragma once

#include <cstdint>

namespace flipr {

extern std::uint16_t slowMode;  // "/s": pictures live in pic1.tmp / pic2.tmp
extern std::uint16_t xorMode;   // "/x": frames store old XOR new

}  // namespace flipr

// The decoder's implementation compiled as C++98 by the default build: the
// header must stay valid for the oldest C++ compilers it is written for.
#define XAV_DECODE_IMPLEMENTATION
#include "xav_decode.h"

// The portable C decoder's implementation, once for every test binary
// (tests/support/decoder_reference.h holds it to the player library).
#define XAV_DECODE_IMPLEMENTATION
#include "decoder/xav_decode.h"

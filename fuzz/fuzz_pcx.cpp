// Feeds arbitrary bytes to the PCX reader; the harness checks the picture,
// the released blocks and the far chain.
#include "fuzz/reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipr::fuzz::runReader(flipr::readPcx, data, size);
    return 0;
}

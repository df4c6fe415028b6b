// Feeds arbitrary bytes to the PIC reader.
#include "fuzz/reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipr::fuzz::runReader(flipr::readPic, data, size);
    return 0;
}

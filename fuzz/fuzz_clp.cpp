// Feeds arbitrary bytes to the clip reader as readPicture hands it a file
// (its first 12 bytes read): every file that no other reader claims reaches
// it. The harness checks the picture, the released blocks and the far chain.
#include "fuzz/reader_harness.h"

namespace {

flipr::Picture* readClipAfterHeader(flipr::FileHandle handle) {
    std::uint8_t header[12] = {};
    if (flipr::readSome(handle, header, sizeof header) != sizeof header) {
        flipr::loadError = flipr::kLoadInvalid;
        return nullptr;
    }
    return flipr::readClip(handle, header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipr::fuzz::runReader(readClipAfterHeader, data, size);
    return 0;
}

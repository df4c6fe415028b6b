// Feeds arbitrary bytes to the GIF reader. Besides the harness's checks (the
// picture, the released blocks, the far chain): a failure is an invalid file
// or a memory shortfall, and a picture is 8-bit, one plane, with a
// 256-entry palette or none.
#include <cstdlib>

#include "fuzz/reader_harness.h"
#include "platform/machine.h"

namespace {

flipr::Picture* readChecked(flipr::FileHandle handle) {
    flipr::Picture* picture = flipr::readGif(handle);
    if (picture == nullptr) {
        if (flipr::loadError != flipr::kLoadInvalid && flipr::loadError != flipr::kLoadNoMemory)
            flipr::fuzz::harnessFault("unexpected loadError");
        return nullptr;
    }
    if (picture->bitsPerPixel != 8 || picture->lastPlane != 0 || picture->width == 0 || picture->height == 0)
        flipr::fuzz::harnessFault("picture is not 8-bit, one plane, non-empty");
    if (picture->palette != 0 && flipr::nearBytes(picture->palette)[0] != flipr::kPalette256)
        flipr::fuzz::harnessFault("palette block of the wrong type");
    return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipr::fuzz::runReader(readChecked, data, size);
    return 0;
}

// Feeds arbitrary bytes to the GIF reader and checks what it leaves: a
// picture exactly when loadError is 0, an 8-bit one-plane picture with a
// 256-entry palette or none, every block released when it fails, and an
// intact chain of memory control blocks (a write past any far block would
// break a header).
#include <cstdlib>

#include "fuzz/harness.h"
#include "pictures/gif_reader.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/near_pool.h"

namespace {

void checkChain() {
    flipr::Paragraph at = flipr::arenaStart();
    if (at == 0) return;
    for (;;) {
        const flipr::Mcb block(at);
        if (!block.valid()) std::abort();
        if (std::uint32_t{at} + 1 + block.size() > flipr::memoryTop()) std::abort();
        if (block.last()) return;
        at = block.next();
    }
}

std::uint16_t largestFarBlock() {
    flipr::farFree(flipr::farAlloc(1));  // the arena is found on first use
    return flipr::farLargestFree();
}

flipr::Picture* readChecked(flipr::FileHandle handle) {
    const std::uint16_t nearAtStart = flipr::nearFreeSpace();
    const std::uint16_t farAtStart = largestFarBlock();
    flipr::Picture* picture = flipr::readGif(handle);
    if ((picture == nullptr) != (flipr::loadError != flipr::kLoadOk)) std::abort();
    checkChain();
    if (picture == nullptr) {
        if (flipr::loadError != flipr::kLoadInvalid && flipr::loadError != flipr::kLoadNoMemory) std::abort();
        if (flipr::nearFreeSpace() != nearAtStart || largestFarBlock() != farAtStart) std::abort();
        return nullptr;
    }
    if (picture->bitsPerPixel != 8 || picture->lastPlane != 0 || picture->width == 0 || picture->height == 0)
        std::abort();
    if (picture->palette != 0 && flipr::nearBytes(picture->palette)[0] != flipr::kPalette256) std::abort();
    return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipr::fuzz::runReader(readChecked, data, size);
    return 0;
}

// Feeds arbitrary bytes to the PCX reader, and checks what it leaves: a
// picture exactly when loadError is 0, and an intact chain of memory control
// blocks (a write past any far block would break a header).
#include <cstdlib>

#include "fuzz/harness.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"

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

flipr::Picture* readChecked(flipr::FileHandle handle) {
    flipr::Picture* picture = flipr::readPcx(handle);
    if ((picture == nullptr) != (flipr::loadError != flipr::kLoadOk)) std::abort();
    checkChain();
    return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipr::fuzz::runReader(readChecked, data, size);
    return 0;
}

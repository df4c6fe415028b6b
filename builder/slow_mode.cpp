#include "builder/slow_mode.h"

#include "runtime/file_layer.h"

namespace flipr {

const char kOlderTempName[] = "pic1.tmp";
const char kNewerTempName[] = "pic2.tmp";

bool spillPicture(const char* name, const Picture& picture) {
    const std::uint32_t total = (std::uint32_t{picture.lastPlane} + 1) * picture.planeParagraphs * 16;
    // Paragraph 0 is no block: writing "from" it would put foreign bytes in
    // the file that the frame would then be built from.
    if (total != 0 && picture.pixels == 0) return false;
    const FileHandle handle = openFile(name, "wb");
    if (handle == 0) return false;
    bool written = writeFarBlock(handle, picture.pixels, total);
    // A close that fails may have lost buffered bytes in the host system.
    if (closeFile(handle) != 0) written = false;
    return written;
}

bool openSpilledPair(SpilledFile& older, SpilledFile& newer) {
    older = SpilledFile{};
    newer = SpilledFile{};
    older.handle = openFile(kOlderTempName, "rb");
    if (older.handle != 0) newer.handle = openFile(kNewerTempName, "rb");
    if (older.handle != 0 && newer.handle != 0) return true;
    closeSpilledPair(older, newer);
    return false;
}

void closeSpilledPair(SpilledFile& older, SpilledFile& newer) {
    if (older.handle != 0) closeFile(older.handle);
    if (newer.handle != 0) closeFile(newer.handle);
    older = SpilledFile{};
    newer = SpilledFile{};
}

}  // namespace flipr

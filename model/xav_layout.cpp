#include "model/xav_layout.h"

namespace flipr::model {

bool directoryTilesFile(const FramePlace* frames, std::size_t frameCount, std::uint64_t fileBytes) {
    if (frameCount == 0) return false;
    for (std::size_t k = 1; k < frameCount; ++k) {
        if (frames[k].filePos != frames[k - 1].filePos + frames[k - 1].length) return false;
    }
    const std::uint64_t expected = kXavHeaderBytes + kXavEntryBytes * std::uint64_t{frameCount} +
                                   std::uint64_t{frames[frameCount - 1].filePos} + frames[frameCount - 1].length;
    return fileBytes == expected;
}

}  // namespace flipr::model

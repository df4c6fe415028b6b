#include "model/work_areas.h"

namespace flipr::model {

std::uint64_t readerWorkFootprint(PictureFormat format, std::uint32_t scanLineBytes) {
    switch (format) {
        case PictureFormat::Gif: return farBlockFootprint(kGifWorkAreaBytes);
        case PictureFormat::Pcx:
            return farBlockFootprint(pcxLineBufferBytes(scanLineBytes)) +
                   farBlockFootprint(pcxReadBufferBytes(scanLineBytes));
        case PictureFormat::Pic:
        case PictureFormat::Bsave:
        case PictureFormat::Clip:
        case PictureFormat::TooShort: break;
    }
    return farBlockFootprint(kLargestScreenBufferBytes);
}

}  // namespace flipr::model

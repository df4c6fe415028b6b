#include "pictures/picture.h"

#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/near_pool.h"

namespace flipr {
namespace {

// The largest block the 16-bit paragraph counts describe.
constexpr std::uint64_t kLargestParagraphs = 0xFFFF;

// Paragraphs of one plane and of the whole block, without any wrapping.
struct TrueSizes {
    std::uint64_t rowBytes;
    std::uint64_t planeParagraphs;
    std::uint64_t blockParagraphs;
};

TrueSizes trueSizes(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, std::uint8_t lastPlane) {
    TrueSizes sizes{};
    sizes.rowBytes = (std::uint64_t{width} * bitsPerPixel + 7) / 8;
    sizes.planeParagraphs = (sizes.rowBytes * height + 15) / 16;
    sizes.blockParagraphs = sizes.planeParagraphs * (std::uint64_t{lastPlane} + 1);
    return sizes;
}

}  // namespace

std::uint16_t rowBytesOf(std::uint16_t width, std::uint8_t bitsPerPixel) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(width * bitsPerPixel + 7) / 8);
}

bool pictureFits(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, std::uint8_t lastPlane) {
    // A picture without bits has no layout the builder could walk.
    if (bitsPerPixel == 0) return false;
    if (std::uint32_t{width} * bitsPerPixel + 7 > 0xFFFF) return false;
    return trueSizes(width, height, bitsPerPixel, lastPlane).blockParagraphs <= kLargestParagraphs;
}

Picture* allocPicture(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, std::uint8_t lastPlane) {
    // Callers check the geometry first. One that slipped through must not get
    // a block smaller than its rows: it ends as an unservable request.
    if (!pictureFits(width, height, bitsPerPixel, lastPlane)) {
        // Rows whose length wraps, or no bits at all, are reported as the
        // whole address space: no arena ever serves them.
        const std::uint64_t wanted = trueSizes(width, height, bitsPerPixel, lastPlane).blockParagraphs;
        farAllocationOverflow(wanted > kLargestParagraphs ? wanted : kLargestParagraphs + 1);
    }
    Picture* picture = nearRecord<Picture>(nearAllocOrDie(sizeof(Picture)));
    picture->width = width;
    picture->height = height;
    picture->bitsPerPixel = bitsPerPixel;
    picture->lastPlane = lastPlane;
    picture->originX = 0;
    picture->originY = 0;
    picture->palette = 0;
    const std::uint32_t planeBytes = std::uint32_t{rowBytesOf(width, bitsPerPixel)} * height;
    picture->planeParagraphs = paragraphsFor(planeBytes);
    picture->pixels =
        farAllocOrDie(static_cast<std::uint16_t>(picture->planeParagraphs * (std::uint32_t{lastPlane} + 1)));
    return picture;
}

void freePicture(Picture*& picture) {
    Picture* record = picture;
    picture = nullptr;
    if (record == nullptr) return;
    farRelease(record->pixels);
    nearRelease(record->palette);
    nearFree(nearOffsetOf(record));
}

}  // namespace flipr

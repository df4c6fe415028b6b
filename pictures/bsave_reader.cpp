// The BSAVE reader: dumps of display memory.
//
//   offset 0  byte  0xFD or 0xFE
//          1  word  load segment (low byte 0), not used
//          3  word  load offset (0)
//          5  word  image length; 0 marks the packed variant
//   plain:  7  length bytes of screen image
//   packed: 7  word U, the screen buffer's size
//           9  word K, the block count, then K blocks (pictures/pic_blocks.h)
//           When K is above 4,096 the file holds one block starting at
//           offset 7, and the word at 9 is that block's unpacked length.
//
// The image size picks the screen geometry. Screens with several banks keep
// line k at (k mod banks) * 8,192 + (k div banks) * bytes per line; the lines
// go into the picture bottom-up.
#include <cstring>

#include "model/signatures.h"
#include "pictures/pic_blocks.h"
#include "pictures/readers.h"
#include "platform/little_endian.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"

namespace flipr {
namespace {

constexpr std::uint16_t kLargestCount = 4096;
constexpr std::uint32_t kBankBytes = 8192;

struct Geometry {
    std::uint32_t smallest;  // end of the last screen line
    std::uint32_t largest;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t bitsPerPixel;
    std::uint8_t banks;
    std::uint16_t lineBytes;
};

constexpr Geometry kGeometries[] = {
    {16192, 16512, 320, 200, 2, 2, 80},   // colour graphics adapter, 4 colours
    {28000, 28160, 640, 350, 1, 1, 80},   // enhanced adapter, one plane
    {32406, 32768, 720, 348, 1, 4, 90},   // monochrome graphics card
    {38400, 40960, 640, 480, 1, 1, 80},   // video graphics array, one plane
    {64000, 65535, 320, 200, 8, 1, 320},  // video graphics array, 256 colours
};
constexpr const Geometry& kCgaGeometry = kGeometries[0];

// The paint program leaves its name in the hidden tail of the first CGA
// bank, with two bytes of palette settings after it.
constexpr char kSignature[] = "Artwerk";
constexpr std::uint16_t kSignatureAt = 8000;
constexpr std::uint16_t kCgaPaletteAt = 8012;

const Geometry* geometryFor(std::uint32_t imageBytes) {
    for (const Geometry& geometry : kGeometries)
        if (imageBytes >= geometry.smallest && imageBytes <= geometry.largest) return &geometry;
    return nullptr;
}

// The seven letters decide; what follows them is not looked at.
bool hasSignature(Paragraph screen) {
    return std::memcmp(farBytes(screen, 0) + kSignatureAt, kSignature, sizeof kSignature - 1) == 0;
}

// Unpacks `count` blocks into the screen buffer and sums their declared
// lengths into `imageBytes`. Each block must produce exactly the bytes it
// declares, and all of them must fit in the buffer.
LoadReason unpackScreen(FileHandle handle, Paragraph screen, std::uint32_t screenBytes, std::uint16_t count,
                        std::uint32_t& imageBytes) {
    imageBytes = 0;
    for (unsigned block = 0; block < count; ++block) {
        std::uint16_t declared = 0;
        const LoadReason reason = readPackedBlock(handle, farAddressIn(screen, imageBytes), screenBytes - imageBytes,
                                                  BlockMemory::EndProgram, declared);
        if (reason != LoadReason::None) return reason;
        imageBytes += declared;
    }
    return LoadReason::None;
}

}  // namespace

Picture* readBsave(FileHandle handle) {
    loadError = kLoadOk;
    ReaderHold work;
    Paragraph& screenBuffer = work.buffers[0];
    std::uint8_t head[7];
    if (readBytes(handle, head, sizeof head) != 0) return work.fail(LoadReason::CutHeader);
    if (!model::isBsaveMark(head[0])) return work.fail(LoadReason::BadSignature);

    const std::uint16_t length = wordAt(head + 5);
    std::uint32_t screenBytes = length;
    std::uint16_t count = 0;
    if (length == 0) {
        std::uint16_t bufferWord = 0;
        std::uint16_t countWord = 0;
        if (!readWord(handle, bufferWord) || !readWord(handle, countWord)) return work.fail(LoadReason::CutHeader);
        screenBytes = bufferWord;
        count = countWord;
        if (countWord > kLargestCount) {
            // One block from offset 7. Its first word is its packed length,
            // not the screen's size, so the buffer is sized from the length
            // the block unpacks to.
            count = 1;
            screenBytes = countWord;
            if (seekFile(handle, -4, SeekOrigin::Current) < 0) return work.fail(LoadReason::CutHeader);
        }
    }
    // No geometry holds an empty image, and a buffer of no paragraphs would
    // alias the next block's header.
    if (screenBytes == 0) return work.fail(LoadReason::EmptyScreen);

    // paragraphsFor serves the whole 16-bit range (65,535 bytes = 4,096
    // paragraphs), which the 256-colour geometry needs beyond 65,520.
    screenBuffer = farAlloc(paragraphsFor(screenBytes));
    if (screenBuffer == 0) return work.fail(LoadReason::NoMemoryForScreen);

    std::uint32_t imageBytes = length;
    if (length != 0) {
        if (readFar(handle, FarAddress{screenBuffer, 0}, length) != 0) return work.fail(LoadReason::CutImageData);
    } else if (const LoadReason reason = unpackScreen(handle, screenBuffer, screenBytes, count, imageBytes);
               reason != LoadReason::None) {
        return work.fail(reason);
    }

    const Geometry* geometry = geometryFor(imageBytes);
    if (geometry == nullptr) return work.fail(LoadReason::ScreenSize);
    if (geometry == &kCgaGeometry && hasSignature(screenBuffer)) {
        work.palette = nearAllocOrDie(3);
        std::uint8_t* palette = nearBytes(work.palette);
        palette[0] = kPaletteCga;
        palette[1] = farBytes(screenBuffer, 0)[kCgaPaletteAt];
        palette[2] = farBytes(screenBuffer, 0)[kCgaPaletteAt + 1];
    }

    Picture* picture = allocPicture(geometry->width, geometry->height, geometry->bitsPerPixel, 0);
    picture->palette = work.palette;
    work.palette = 0;
    screenBuffer = farResizeOrDie(screenBuffer, 0);

    const std::uint8_t* screen = farBytes(screenBuffer, 0);
    std::uint8_t* rows = farBytes(picture->pixels, 0);
    const std::uint16_t lineBytes = geometry->lineBytes;
    for (std::uint32_t row = 0; row < geometry->height; ++row) {
        const std::uint32_t line = geometry->height - 1u - row;
        const std::uint32_t at = (line % geometry->banks) * kBankBytes + (line / geometry->banks) * lineBytes;
        std::memcpy(rows + row * lineBytes, screen + at, lineBytes);
    }
    work.picture = picture;
    return work.done();
}

}  // namespace flipr

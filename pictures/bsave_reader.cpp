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
bool unpackScreen(FileHandle handle, Paragraph screen, std::uint32_t screenBytes, std::uint16_t count,
                  std::uint32_t& imageBytes) {
    imageBytes = 0;
    for (unsigned block = 0; block < count; ++block) {
        std::uint16_t length = 0;
        if (!readWord(handle, length)) return false;
        if (length < kBlockHeaderBytes || length > kFarBlockByteLimit) return false;
        Paragraph buffer = farAllocBytesOrDie(length);
        std::uint8_t* bytes = farBytes(buffer);
        putWordAt(bytes, length);
        bool sound = readFar(handle, FarAddress{buffer, 2}, static_cast<std::uint16_t>(length - 2)) == 0;
        const std::uint16_t declared = wordAt(bytes + 2);
        sound = sound && declared <= screenBytes - imageBytes;
        if (sound) {
            const BlockOutput output = unpackBlock(buffer, farAddressIn(screen, imageBytes), declared);
            sound = output.whole && output.written == declared;
        }
        farRelease(buffer);
        if (!sound) return false;
        imageBytes += declared;
    }
    return true;
}

// Screen buffer and palette block while the image is read; released on every
// way out.
struct Work {
    Paragraph screen = 0;
    NearPtr palette = 0;

    Picture* fail(std::uint16_t error) {
        farRelease(screen);
        nearRelease(palette);
        loadError = error;
        return nullptr;
    }
};

}  // namespace

Picture* readBsave(FileHandle handle) {
    loadError = kLoadOk;
    Work work;
    std::uint8_t head[7];
    if (readBytes(handle, head, sizeof head) != 0 || !model::isBsaveMark(head[0])) return work.fail(kLoadInvalid);

    const std::uint16_t length = wordAt(head + 5);
    std::uint32_t screenBytes = length;
    std::uint16_t count = 0;
    if (length == 0) {
        std::uint16_t bufferWord = 0;
        std::uint16_t countWord = 0;
        if (!readWord(handle, bufferWord) || !readWord(handle, countWord)) return work.fail(kLoadInvalid);
        screenBytes = bufferWord;
        count = countWord;
        if (countWord > kLargestCount) {
            // One block from offset 7. Its first word is its packed length,
            // not the screen's size, so the buffer is sized from the length
            // the block unpacks to.
            count = 1;
            screenBytes = countWord;
            if (seekFile(handle, -4, SeekOrigin::Current) < 0) return work.fail(kLoadInvalid);
        }
    }
    // No geometry holds an empty image, and a buffer of no paragraphs would
    // alias the next block's header.
    if (screenBytes == 0) return work.fail(kLoadInvalid);

    // paragraphsFor serves the whole 16-bit range (65,535 bytes = 4,096
    // paragraphs), which the 256-colour geometry needs beyond 65,520.
    work.screen = farAlloc(paragraphsFor(screenBytes));
    if (work.screen == 0) return work.fail(kLoadNoScreenBuffer);

    std::uint32_t imageBytes = length;
    if (length != 0) {
        if (readFar(handle, FarAddress{work.screen, 0}, length) != 0) return work.fail(kLoadInvalid);
    } else if (!unpackScreen(handle, work.screen, screenBytes, count, imageBytes)) {
        return work.fail(kLoadInvalid);
    }

    const Geometry* geometry = geometryFor(imageBytes);
    if (geometry == nullptr) return work.fail(kLoadInvalid);
    if (geometry == &kCgaGeometry && hasSignature(work.screen)) {
        work.palette = nearAllocOrDie(3);
        std::uint8_t* palette = nearBytes(work.palette);
        palette[0] = kPaletteCga;
        palette[1] = farBytes(work.screen, 0)[kCgaPaletteAt];
        palette[2] = farBytes(work.screen, 0)[kCgaPaletteAt + 1];
    }

    Picture* picture = allocPicture(geometry->width, geometry->height, geometry->bitsPerPixel, 0);
    picture->palette = work.palette;
    work.palette = 0;
    work.screen = farResize(work.screen, 0);

    const std::uint8_t* screen = farBytes(work.screen, 0);
    std::uint8_t* rows = farBytes(picture->pixels, 0);
    const std::uint16_t lineBytes = geometry->lineBytes;
    for (std::uint32_t row = 0; row < geometry->height; ++row) {
        const std::uint32_t line = geometry->height - 1u - row;
        const std::uint32_t at = (line % geometry->banks) * kBankBytes + (line / geometry->banks) * lineBytes;
        std::memcpy(rows + row * lineBytes, screen + at, lineBytes);
    }
    farRelease(work.screen);
    return picture;
}

}  // namespace flipr

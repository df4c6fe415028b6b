/*
 * Checks readBsave by building BSAVE files in memory and comparing what it returns with a picture
 * prepared in advance, or with an expected error code. The usual path is a RawPicture turned into
 * a screen image by screenImage, wrapped by bsavePlain or cut up and packed for bsavePacked, then
 * handed to expectRead or expectRefused. The table of screen geometries is shared: the size tests
 * walk it, the line test searches it by image size, and the signature test picks entries by index.
 * Later tests cover the palette signature, the packed layouts, damaged files and a shortage of far
 * memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "shell/startup.h"
#include "tests/support/bsave_writer.h"
#include "tests/support/harness.h"
#include "tests/support/pic_writer.h"
#include "tests/support/picture_view.h"
#include "tests/support/reader_test.h"

namespace flipr {
namespace {

using test::Bytes;
using test::RawPicture;

// Passed to packBlock as the marker; the hand-written blocks in DamagedFilesAreInvalid carry it as
// their fifth byte, after the two length words.
constexpr std::uint8_t kMarker = 0xA5;

// Fills a picture with bytes that reveal misplaced data. 131 * 256 is a multiple of 256, so
// without the i / 256 term the pattern would repeat every 256 bytes; with it, byte 0 is 1 and byte
// 256 is 2.
RawPicture patterned(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel) {
    RawPicture picture = test::rawPicture(width, height, bitsPerPixel, 1);
    for (std::size_t i = 0; i < picture.data.size(); ++i)
        picture.data[i] = static_cast<std::uint8_t>(i * 131 + i / 256 + 1);
    return picture;
}

// The image cut into blocks of at most `piece` unpacked bytes.
std::vector<Bytes> blocksOf(const Bytes& image, std::size_t piece) {
    std::vector<Bytes> blocks;
    // The last block takes the remainder: 16,192 bytes cut at 8,192 give blocks of 8,192 and
    // 8,000.
    for (std::size_t at = 0; at < image.size(); at += piece)
        blocks.push_back(test::packBlock(image.data() + at, std::min(piece, image.size() - at), kMarker));
    return blocks;
}

// One geometry and the inclusive range of image sizes that selects it. Lines are dealt out in turn
// over banks that start 8,192 bytes apart.
struct Screen {
    const char* name;
    std::uint32_t smallest;
    std::uint32_t largest;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t bitsPerPixel;
    unsigned banks;
};

// The smallest size is where the last visible line ends: 8192 + 100 * 80 = 16,192 for the two-bank
// screen, 3 * 8192 + 87 * 90 = 32,406 for the four-bank one. Ranges must not touch, since the
// tests expect a refusal one byte outside either bound. Keep the first two entries in place; the
// signature test uses them by index.
const Screen kScreens[] = {
    {"320x200 at 2 bits", 16192, 16512, 320, 200, 2, 2}, {"640x350 at 1 bit", 28000, 28160, 640, 350, 1, 1},
    {"720x348 at 1 bit", 32406, 32768, 720, 348, 1, 4},  {"640x480 at 1 bit", 38400, 40960, 640, 480, 1, 1},
    {"320x200 at 8 bits", 64000, 65535, 320, 200, 8, 1},
};

class BsaveReader : public test::ReaderTest {
protected:
    BsaveReader() : ReaderTest(readBsave, "in.bsv") {}
};

// ---------------------------------------------------------------------------
// Geometries by image size

// Both bounds of every range are read, plain and packed; one byte below or
// above is refused.
TEST_F(BsaveReader, ImageSizePicksTheGeometry) {
    for (const Screen& s : kScreens) {
        const RawPicture expected = patterned(s.width, s.height, s.bitsPerPixel);
        for (std::uint32_t size : {s.smallest, s.largest}) {
            const std::string name = std::string(s.name) + ", " + std::to_string(size) + " bytes";
            const Bytes image = test::screenImage(expected, s.banks, size, 0xC7);
            expectRead(test::bsavePlain(image), expected, "plain " + name);
            expectRead(test::bsavePacked(static_cast<std::uint16_t>(size), blocksOf(image, 8192)), expected,
                       "packed " + name);
        }
        const std::string name = std::string(s.name) + " out of range: ";
        expectRefused(test::bsavePlain(Bytes(s.smallest - 1, 0)), kLoadInvalid, name + std::to_string(s.smallest - 1));
        // A range ending at 65,535 has no upper neighbour to test, because 65,536 does not fit a
        // 16-bit length.
        if (s.largest < 0xFFFF)
            expectRefused(test::bsavePlain(Bytes(s.largest + 1, 0)), kLoadInvalid,
                          name + std::to_string(s.largest + 1));
    }
    // 16,000 bytes would hold 200 lines of 80 bytes, but without the 192 hidden bytes between the
    // banks it falls below 16,192.
    expectRefused(test::bsavePlain(Bytes(16000, 0)), kLoadInvalid, "16,000 bytes");
}

// Where each screen line is taken from, and which row it becomes: the bottom
// line is row 0.
TEST_F(BsaveReader, ScreenLinesBecomeRowsBottomUp) {
    struct Case {
        const char* name;
        std::uint32_t imageBytes;
        std::uint32_t offset;
        std::uint16_t row;
    };
    const Case cases[] = {
        {"CGA line 199, second bank", 16384, 8192 + 99 * 80, 0},
        {"CGA line 0", 16384, 0, 199},
        {"CGA line 1, second bank", 16384, 8192, 198},
        {"CGA line 2", 16384, 80, 197},
        {"720x348 line 347, fourth bank", 32768, 3 * 8192 + 86 * 90, 0},
        {"720x348 line 0", 32768, 0, 347},
        {"720x348 line 1", 32768, 8192, 346},
        {"720x348 line 4", 32768, 90, 343},
        {"640x350 line 349", 28000, 349 * 80, 0},
        {"640x480 line 0", 38400, 0, 479},
        {"320x200x8 line 199", 64000, 199 * 320, 0},
    };
    const Bytes tag = {0x9E, 0x01, 0x02, 0xF3};
    for (const Case& c : cases) {
        const Screen* screen = nullptr;
        // The ranges do not overlap, so at most one screen matches.
        for (const Screen& s : kScreens)
            if (c.imageBytes >= s.smallest && c.imageBytes <= s.largest) screen = &s;
        ASSERT_NE(screen, nullptr);
        Bytes image(c.imageBytes, 0);
        std::copy(tag.begin(), tag.end(), image.begin() + c.offset);
        RawPicture expected = test::rawPicture(screen->width, screen->height, screen->bitsPerPixel, 1, 0);
        std::copy(tag.begin(), tag.end(), &expected.at(0, c.row, 0));
        expectRead(test::bsavePlain(image, 0xFE, 0xA000), expected, c.name);
    }
}

// ---------------------------------------------------------------------------
// The paint program's signature in the hidden part of the first CGA bank

TEST_F(BsaveReader, SignatureBringsTheCgaPalette) {
    struct Case {
        const char* name;
        std::uint32_t imageBytes;
        const char* text;  // written at offset 8,000 without its terminator
        bool packed;
        bool palette;
    };
    const Case cases[] = {
        {"Artwerk and a zero byte", 16384, "Artwerk\0", false, true},
        {"Artwerk and another byte", 16384, "ArtwerkX", false, true},
        {"Artwerk in a packed image", 16192, "Artwerk\0", true, true},
        {"one letter differs", 16384, "Artwerj\0", false, false},
        {"lower case", 16384, "artwerk\0", false, false},
        {"not a CGA screen", 28000, "Artwerk\0", false, false},
    };
    for (const Case& c : cases) {
        const Screen& s = c.imageBytes == 28000 ? kScreens[1] : kScreens[0];
        const RawPicture expected = patterned(s.width, s.height, s.bitsPerPixel);
        Bytes image = test::screenImage(expected, s.banks, c.imageBytes, 0);
        // The first bank's 100 lines of 80 bytes end at 8,000, so this text lies in the 192 bytes
        // before the second bank and leaves the visible picture unchanged.
        std::memcpy(image.data() + 8000, c.text, 8);
        // Bytes 8,012 and 8,013 are the two palette values expected back after the leading 1.
        image[8012] = 0x03;
        image[8013] = 0x81;
        if (c.imageBytes == 28000) {
            // Offset 8,000 lies on screen there; keep the picture in step.
            Picture* picture = read(test::bsavePlain(image));
            ASSERT_NE(picture, nullptr) << c.name;
            EXPECT_EQ(picture->palette, 0) << c.name;
            freePicture(picture);
            expectReleased(c.name);
            continue;
        }
        // Blocks of 5,000 bytes put the signature and palette bytes inside the second block and
        // make block edges differ from bank edges.
        const Bytes file = c.packed ? test::bsavePacked(static_cast<std::uint16_t>(c.imageBytes), blocksOf(image, 5000))
                                    : test::bsavePlain(image);
        expectRead(file, expected, c.name, c.palette ? Bytes{1, 0x03, 0x81} : Bytes{});
    }
}

// ---------------------------------------------------------------------------
// The packed variant

TEST_F(BsaveReader, BlocksOf8000And8192MakeACgaScreen) {
    const RawPicture expected = patterned(320, 200, 2);
    const Bytes image = test::screenImage(expected, 2, 16192);
    // The first block stops at the end of the visible lines, so the second opens with the 192
    // hidden bytes and the join falls short of the bank boundary.
    const std::vector<Bytes> blocks = {test::packBlock(image.data(), 8000, kMarker),
                                       test::packBlock(image.data() + 8000, 8192, kMarker)};
    expectRead(test::bsavePacked(16192, blocks), expected, "8,000 + 8,192");
}

// A count word of 4,096 is a count; 4,097 and above mean one block from
// offset 7. The same 4-byte blocks are read in the first case and, taken as
// one block of 4,097 bytes, refused in the second.
TEST_F(BsaveReader, CountWordAbove4096MeansOneBlock) {
    const RawPicture expected = patterned(320, 200, 2);
    const Bytes image4096 = test::screenImage(expected, 2, 16384);
    expectRead(test::bsavePacked(16384, blocksOf(image4096, 4)), expected, "4,096 blocks");
    // 16,388 is still a valid CGA size, so the refusal comes from the count word and not from the
    // image size.
    const Bytes image4097 = test::screenImage(expected, 2, 16388);
    expectRefused(test::bsavePacked(16388, blocksOf(image4097, 4)), kLoadInvalid, "4,097 blocks");
}

// One block from offset 7: its first word is its packed length, so the
// screen buffer is sized from the length it unpacks to.
TEST_F(BsaveReader, SingleBlockFromOffset7) {
    RawPicture expected = test::rawPicture(320, 200, 2, 1, 0x55);
    // A sparse change every seventh row keeps the image highly packable while still showing
    // whether rows land correctly.
    for (int row = 0; row < 200; row += 7) expected.at(0, row, row % 80) = static_cast<std::uint8_t>(row);
    Bytes image = test::screenImage(expected, 2, 16384, 0x55);
    std::memcpy(image.data() + 8000, "Artwerk", 8);
    image[8012] = 0x02;
    image[8013] = 0x00;
    const Bytes block = test::packBlock(image, kMarker);
    // The block's unpacked length, 16,384, sits where the count word would be and exceeds 4,096,
    // which selects the single-block form. A packed length under 4,096 ensures that a buffer sized
    // from the first word would be too small.
    ASSERT_LT(block.size(), 4096u);
    expectRead(test::bsaveSingleBlock(block), expected, "single block", {1, 0x02, 0x00});

    // 5,000 is also above 4,096, so this takes the same path, but it lies below the smallest
    // screen size.
    const Bytes small = test::packBlock(Bytes(5000, 0x55), kMarker);
    expectRefused(test::bsaveSingleBlock(small), kLoadInvalid, "single block of 5,000 bytes");
}

TEST_F(BsaveReader, DamagedFilesAreInvalid) {
    const RawPicture picture = patterned(320, 200, 2);
    const Bytes image = test::screenImage(picture, 2, 16384);
    const std::vector<Bytes> blocks = blocksOf(image, 8192);
    const Bytes packed = test::bsavePacked(16384, blocks);
    const Bytes plain = test::bsavePlain(image);
    auto cut = [](const Bytes& file, std::size_t size) { return Bytes(file.begin(), file.begin() + size); };
    auto withBlock = [&](std::size_t index, const Bytes& block) {
        std::vector<Bytes> changed = blocks;
        changed[index] = block;
        return test::bsavePacked(16384, changed);
    };
    // Only the stated length changes; the packed items still yield 8,192 bytes, 0x2000.
    Bytes shortBlock = blocks[1];
    shortBlock[2] = 0x01;  // U = 8,193, one more than the items give
    shortBlock[3] = 0x20;
    struct Case {
        const char* name;
        Bytes file;
    };
    // The packed header has the buffer size at offset 7, the block count at 9 and the first block
    // at 11. Cutting at 11 + blocks[0].size() + 1 therefore leaves one byte of the second block's
    // length word. A block length of 4 is less than the five bytes of its own header.
    const Case cases[] = {
        {"header cut", cut(plain, 6)},
        {"plain image one byte short", cut(plain, plain.size() - 1)},
        {"buffer size cut", cut(packed, 8)},
        {"block count cut", cut(packed, 10)},
        {"last block cut", cut(packed, packed.size() - 1)},
        {"second block's length cut", cut(packed, 11 + blocks[0].size() + 1)},
        {"blocks unpack past the buffer", test::bsavePacked(16192, blocks)},
        {"a block's output differs from its U", withBlock(1, shortBlock)},
        {"block length 4", withBlock(1, {0x04, 0x00, 0x00, 0x20, kMarker})},
        {"block length 65,521", withBlock(1, {0xF1, 0xFF, 0x00, 0x20, kMarker})},
        {"no blocks", test::bsavePacked(16384, {}, 0)},
        {"buffer of 0 bytes", test::bsavePacked(0, blocks)},
    };
    for (const Case& c : cases) expectRefused(c.file, kLoadInvalid, c.name);
    Bytes wrongFirst = plain;
    wrongFirst[0] = 0xFC;
    expectRefused(wrongFirst, kLoadInvalid, "first byte 0xFC");
    // The undamaged file must still read, which shows that the refusals above come from the
    // damage.
    expectRead(packed, picture, "whole packed file");
}

TEST_F(BsaveReader, ScreenBufferThatCannotBeHad) {
    // With 16-byte paragraphs, the 500 left over are 8,000 bytes, while a 16,384-byte screen needs
    // 1,024 paragraphs. The hog is held until both reads are done, so valid files of either form
    // meet the shortage and must report it as such, not as invalid.
    Paragraph hog = farAlloc(static_cast<std::uint16_t>(farLargestFree() - 500));
    ASSERT_NE(hog, 0);
    mark();
    const Bytes image = test::screenImage(patterned(320, 200, 2), 2, 16384);
    expectRefused(test::bsavePlain(image), kLoadNoScreenBuffer, "plain");
    expectRefused(test::bsavePacked(16384, blocksOf(image, 8192)), kLoadNoScreenBuffer, "packed");
    farRelease(hog);
}

}  // namespace
}  // namespace flipr

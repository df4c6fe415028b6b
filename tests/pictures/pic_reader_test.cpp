/*
 * Exercises readPic and unpackBlock with PIC files built in memory, some sound and some damaged. A
 * RawPicture describes the expected pixels, a PicFile turns it into plain or packed file bytes,
 * and the fixture runs the reader on those bytes and compares the picture or the load error. Cases
 * change one field, cut the bytes or supply blocks written by hand, so each refusal has a near
 * neighbour that reads well. The UnpackBlock tests leave out the reader and call the unpacker
 * directly on far memory, with guard bytes around its output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/pic_blocks.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "shell/startup.h"
#include "tests/support/harness.h"
#include "tests/support/pic_writer.h"
#include "tests/support/picture_view.h"
#include "tests/support/reader_test.h"

namespace flipr {
namespace {

using test::Bytes;
using test::PicFile;
using test::RawPicture;

// Marker byte given to the packed blocks built here. A data byte of this value cannot stand as a
// literal, since it would open a run; it has to be written as a run of one: marker, 1, marker.
constexpr std::uint8_t kMarker = 0xA5;

// Bytes that differ from their neighbours and repeat only every 64 KiB, so a
// chunk or a plane put in the wrong place shows; every third row is one
// value, which gives the packer runs (wide ones on wide rows).
RawPicture patterned(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, std::uint8_t planes) {
    // The index runs on through all planes, so equal offsets in two planes normally hold different
    // bytes. The i / 256 term shifts the sequence at every 256 bytes: byte 0 is 0, and byte 256 is
    // 256 * 131 + 1, which is 1 after the cast. Without it a chunk misplaced by a multiple of 256
    // bytes would look right.
    RawPicture picture = test::rawPicture(width, height, bitsPerPixel, planes);
    const std::size_t rowBytes = picture.rowBytes();
    for (std::size_t i = 0; i < picture.data.size(); ++i) {
        // An empty row would make the division fail, so every byte then counts as row 0.
        const std::size_t row = rowBytes == 0 ? 0 : i / rowBytes;
        picture.data[i] = row % 3 == 2 ? static_cast<std::uint8_t>(row) : static_cast<std::uint8_t>(i * 131 + i / 256);
    }
    return picture;
}

// The parentheses matter: braces would make a list of two elements instead of `count` copies.
Bytes repeated(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Ties the shared reader fixture to readPic, so that read, expectRead and expectRefused below all
// go through the PIC reader.
class PicReader : public test::ReaderTest {
protected:
    PicReader() : ReaderTest(readPic, "in.pic") {}
};

// ---------------------------------------------------------------------------
// Plain and packed plane data

struct Geometry {
    const char* name;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t bitsPerPixel;
    std::uint8_t planes;
    // Size of one plane in paragraphs of 16 bytes, rounded up. For 37x13 at 1 bit a row takes 5
    // bytes and a plane 65, which needs 5 paragraphs (80 bytes); 17x9 at 8 bits gives 153 bytes
    // and 10 paragraphs.
    std::uint16_t planeParagraphs;
};

const Geometry kGeometries[] = {
    // 16,000 bytes: read as 8,192 + 7,808.
    {"320x200, plane info 0x02", 320, 200, 2, 1, 1000},
    // Four planes of 28,000 bytes, plane i at paragraph i * 1,750.
    {"640x350, plane info 0x30", 640, 350, 1, 4, 1750},
    // Planes of 65 bytes: 15 bytes of padding before each next plane.
    {"37x13, three planes of 1 bit", 37, 13, 1, 3, 5},
    {"17x9 at 8 bits", 17, 9, 8, 1, 10},
};

TEST_F(PicReader, PlainPlaneDataFillsEveryPlane) {
    for (const Geometry& g : kGeometries) {
        RawPicture expected = patterned(g.width, g.height, g.bitsPerPixel, g.planes);
        // A negative origin shows that the position is read as signed; taken unsigned, -3 would
        // come back as 65,533.
        expected.x = -3;
        expected.y = 12;
        // Calls read directly rather than expectRead because the paragraph count and the missing
        // palette are checked on the picture itself. The picture must be freed before
        // expectReleased.
        Picture* picture = read(test::picBytes(test::picPlain(expected)));
        ASSERT_NE(picture, nullptr) << g.name << ", loadError " << loadError;
        EXPECT_TRUE(test::picturesMatch(*picture, expected)) << g.name;
        EXPECT_EQ(picture->planeParagraphs, g.planeParagraphs) << g.name;
        EXPECT_EQ(picture->palette, 0) << g.name;
        freePicture(picture);
        expectReleased(g.name);
    }
}

TEST_F(PicReader, PackedPlaneDataMatchesThePlainForm) {
    // Output bytes per block. At 16, even the 65-byte planes need at least five blocks each;
    // 60,000 is more than the largest plane in the table (28,000 bytes), so one block can hold a
    // whole plane.
    const std::size_t blockOutputs[] = {16, 4096, 60000};
    for (const Geometry& g : kGeometries) {
        for (std::size_t blockOutput : blockOutputs) {
            const std::string name = std::string(g.name) + ", blocks of " + std::to_string(blockOutput);
            RawPicture expected = patterned(g.width, g.height, g.bitsPerPixel, g.planes);
            expected.x = 7;
            expected.y = -1;
            expectRead(test::picBytes(test::picPacked(expected, blockOutput, kMarker)), expected, name);
        }
    }
}

TEST_F(PicReader, WideRunOf8000Copies) {
    RawPicture expected = test::rawPicture(80, 100, 8, 1, 0x77);
    PicFile file = test::picPlain(expected);
    // Drops the plain plane data that picPlain put in, leaving the handmade block as the only
    // source of pixels.
    file.plain.clear();
    // A count byte of 0 announces a 16-bit count, low byte first: 0x40, 0x1F is 0x1F40, or 8,000,
    // which is the whole 80 x 100 picture. A one-byte count stops at 255.
    file.blocks = {test::rawBlock(8000, kMarker,
                                  {
                                      kMarker, 0x00, 0x40, 0x1F, 0x77,  // run of 0x1F40 x 77
                                  })};
    expectRead(test::picBytes(file), expected, "8,000 copies");
}

// Heights of 32,768 rows and more are read with the height taken unsigned.
TEST_F(PicReader, TallPicturesAreReadWhole) {
    // The values around the sign bit of a 16-bit word: as signed numbers, 32,768 and 40,000 would
    // be -32,768 and -25,536 rows. At 8 pixels of 1 bit a row is one byte, so the height is also
    // the plane's size.
    const std::uint16_t heights[] = {32767, 32768, 40000};
    for (std::uint16_t height : heights) {
        RawPicture expected = patterned(8, height, 1, 1);
        expectRead(test::picBytes(test::picPlain(expected)), expected, "plain, height " + std::to_string(height));
        // With 30,000 bytes per block none of the three heights fits in one block, so the packed
        // form also has to continue a plane from one block into the next.
        expectRead(test::picBytes(test::picPacked(expected, 30000)), expected,
                   "packed, height " + std::to_string(height));
    }
}

// ---------------------------------------------------------------------------
// The extra-information record becomes the palette block

TEST_F(PicReader, ExtraInformationBecomesThePaletteBlock) {
    struct Case {
        const char* name;
        std::uint16_t type;
        std::size_t length;
        int paletteType;  // -1: no palette block
    };
    // The length alone decides whether there is a palette block: type 0x0100 gives type byte 0 and
    // still a block, while type 3 with no bytes gives none. Only the low byte of the type word is
    // kept, so 0x1205 becomes 5.
    const Case cases[] = {
        {"type 4, 768 bytes", 0x0004, 768, 4},
        {"type word high byte dropped", 0x0304, 768, 4},
        {"type 5, 48 bytes", 0x1205, 48, 5},
        {"type 0x0100, 3 bytes", 0x0100, 3, 0},
        {"one byte", 0x0009, 1, 9},
        {"type 3, N = 0", 0x0003, 0, -1},
    };
    for (const Case& c : cases) {
        RawPicture expected = patterned(24, 5, 8, 1);
        PicFile file = test::picPlain(expected);
        file.extraType = c.type;
        for (std::size_t i = 0; i < c.length; ++i) file.extra.push_back(static_cast<std::uint8_t>(i * 3 + 1));
        Picture* picture = read(test::picBytes(file));
        ASSERT_NE(picture, nullptr) << c.name;
        EXPECT_TRUE(test::picturesMatch(*picture, expected)) << c.name;
        if (c.paletteType < 0) {
            EXPECT_EQ(picture->palette, 0) << c.name;
        } else {
            // The block the reader should build: one type byte, then the N bytes unchanged.
            Bytes block{static_cast<std::uint8_t>(c.paletteType)};
            block.insert(block.end(), file.extra.begin(), file.extra.end());
            EXPECT_EQ(test::paletteBytes(*picture, block.size()), block) << c.name;
        }
        freePicture(picture);
        expectReleased(c.name);
    }
}

// ---------------------------------------------------------------------------
// Block counts and blocks that run past their plane

TEST_F(PicReader, BlockCountMustEqualTheBlocksTheyPlanesUse) {
    const RawPicture expected = patterned(16, 4, 8, 1);
    const PicFile exact = test::picPacked(expected, 16);  // four blocks
    ASSERT_EQ(exact.blocks.size(), 4u);
    expectRead(test::picBytes(exact), expected, "B = 4");

    // The added block is complete in the file, so the refusal comes from the count and not from
    // data that runs out.
    PicFile tooMany = exact;
    tooMany.blocks.push_back(exact.blocks.back());  // a fifth, whole block in the file
    expectRefused(test::picBytes(tooMany), kLoadInvalid, "B = 5, planes use 4");

    // All four blocks stay in the file and only the stored count is lowered, so the reader must
    // hold to the count even though the bytes it needs are there.
    PicFile tooFew = exact;
    tooFew.blockCount = 3;
    expectRefused(test::picBytes(tooFew), kLoadInvalid, "B = 3, planes need 4");
}

// Two planes of 20 bytes in paragraphs of 32: a block may run on into the
// padding after its plane, and the next plane starts at the next paragraph
// boundary after the last byte written; nothing may pass the pixel block.
TEST_F(PicReader, BlocksRunningPastTheirPlane) {
    // Builds a block of short runs and sets U to the sum of their counts, so the block is sound in
    // itself and only its place in the picture is tested. {20, 0x11}, {12, 0xEE} becomes six item
    // bytes with U = 32. Counts must not be 0, which would start a wide run.
    auto runs = [](std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> items) {
        Bytes out;
        unsigned total = 0;
        for (auto [count, value] : items) {
            out.insert(out.end(), {kMarker, count, value});
            total += count;
        }
        return test::rawBlock(static_cast<std::uint16_t>(total), kMarker, out);
    };
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        bool read;
    };
    // The pixel block is 64 bytes, with plane 1 normally at 32. In the split case 15 bytes leave
    // plane 0 unfinished; the next block ends at 23, and plane 1 still starts at 32. With 33 bytes
    // in plane 0 the next boundary is 48, and 48 + 20 = 68 passes the end. In the last case 32 +
    // 33 = 65 passes it by one byte.
    const Case cases[] = {
        {"into the padding of plane 0", {runs({{20, 0x11}, {12, 0xEE}}), runs({{20, 0x22}})}, true},
        {"plane split, first block past the split",
         {runs({{15, 0x11}}), runs({{5, 0x11}, {3, 0xEE}}), runs({{20, 0x22}})},
         true},
        {"into the padding of the last plane", {runs({{20, 0x11}}), runs({{20, 0x22}, {12, 0xEE}})}, true},
        {"past plane 0's paragraphs: plane 1 no longer fits",
         {runs({{20, 0x11}, {13, 0xEE}}), runs({{20, 0x22}})},
         false},
        {"past the end of the pixel block", {runs({{20, 0x11}}), runs({{20, 0x22}, {13, 0xEE}})}, false},
    };
    RawPicture expected = test::rawPicture(160, 1, 1, 2);
    // The expected planes lie back to back at 20 bytes each, without padding. The 0xEE bytes
    // appear nowhere in them, so a padding byte that reached the pixels would show.
    std::fill(expected.data.begin(), expected.data.begin() + 20, 0x11);
    std::fill(expected.data.begin() + 20, expected.data.end(), 0x22);
    for (const Case& c : cases) {
        PicFile file = test::picPlain(expected);
        file.plain.clear();
        file.blocks = c.blocks;
        if (c.read) {
            expectRead(test::picBytes(file), expected, c.name);
        } else {
            expectRefused(test::picBytes(file), kLoadInvalid, c.name);
        }
    }
}

// ---------------------------------------------------------------------------
// Damaged files

// A one-plane picture of 16 bytes (one paragraph) in one packed block.
Bytes oneBlockFile(const Bytes& block) {
    // The block goes in as given, so callers can pass one whose L, U or items disagree.
    PicFile file;
    file.width = 16;
    file.height = 1;
    file.planeInfo = 0x08;
    file.blocks = {block};
    return test::picBytes(file);
}

TEST_F(PicReader, DamagedBlocksAreInvalid) {
    const Bytes fifteen(15, 0x31);
    struct Case {
        const char* name;
        Bytes file;
    };
    // A block is L, U (two bytes each, low byte first), the marker, then the items, and L counts
    // all of it including those five bytes. So 4 is too short to hold the marker, and 65,521 is 5
    // + 65,516; rounded up to whole paragraphs it would be 65,536, which no longer fits in 16
    // bits. In "U past the pixel block" U and the items agree on 17, but the picture has only 16
    // bytes.
    const Case cases[] = {
        {"marker as the last byte", oneBlockFile(test::rawBlock(16, kMarker, concat({fifteen, {kMarker}})))},
        {"run without its value", oneBlockFile(test::rawBlock(16, kMarker, {kMarker, 16}))},
        {"wide count cut after one byte", oneBlockFile(test::rawBlock(16, kMarker, {kMarker, 0, 16}))},
        {"wide run without its value", oneBlockFile(test::rawBlock(16, kMarker, {kMarker, 0, 16, 0}))},
        {"output shorter than U", oneBlockFile(test::rawBlock(16, kMarker, fifteen))},
        {"output longer than U", oneBlockFile(test::rawBlock(16, kMarker, concat({fifteen, {1, 2}})))},
        {"run longer than U", oneBlockFile(test::rawBlock(16, kMarker, {kMarker, 17, 0x31}))},
        {"U past the pixel block", oneBlockFile(test::rawBlock(17, kMarker, {kMarker, 17, 0x31}))},
        {"L of 4", oneBlockFile({0x04, 0x00, 0x10, 0x00, kMarker, 0x31})},
        {"L of 0", oneBlockFile({0x00, 0x00, 0x10, 0x00, kMarker, 0x31})},
        {"L of 65,521", oneBlockFile(concat({{0xF1, 0xFF, 0x10, 0x00, kMarker}, repeated(65516, 0)}))},
        {"block shorter than its L", [&] {
             Bytes file = oneBlockFile(test::rawBlock(16, kMarker, repeated(16, 0x31)));
             // The block is 5 + 16 = 21 bytes and L still says so, but only 20 remain.
             file.pop_back();
             return file;
         }()},
        {"L and U cut", [&] {
             Bytes file = oneBlockFile(test::rawBlock(16, kMarker, repeated(16, 0x31)));
             // Of the block's 21 bytes only the first two stay, so the file ends before U.
             file.erase(file.end() - 19, file.end());
             return file;
         }()},
    };
    for (const Case& c : cases) expectRefused(c.file, kLoadInvalid, c.name);

    // The same file whole, for contrast.
    RawPicture expected = test::rawPicture(16, 1, 8, 1, 0x31);
    expectRead(oneBlockFile(test::rawBlock(16, kMarker, {kMarker, 16, 0x31})), expected, "whole block");
}

TEST_F(PicReader, HeaderFaultsAreInvalid) {
    RawPicture picture = patterned(16, 2, 8, 1);
    PicFile good = test::picPlain(picture);
    good.extraType = 7;
    good.extra = {1, 2, 3};
    const Bytes whole = test::picBytes(good);  // B at 20, plane data at 22
    // Keeps the first `size` bytes. The three extra bytes lie at 17 to 19, so a size of 19 loses
    // the last of them, and 21 leaves one byte of the two-byte block count.
    auto cut = [&](std::size_t size) { return Bytes(whole.begin(), whole.begin() + size); };
    // Each change works on a fresh copy of the good file, so faults do not pile up from case to
    // case.
    auto with = [&](auto change) {
        PicFile file = good;
        change(file);
        return test::picBytes(file);
    };
    struct Case {
        std::string name;
        Bytes file;
    };
    const Case cases[] = {
        {"magic 0x1235", with([](PicFile& f) { f.magic = 0x1235; })},
        {"0xFE at offset 11", with([](PicFile& f) { f.marker = 0xFE; })},
        {"empty file", cut(0)},
        {"9 header bytes", cut(9)},
        {"no plane info", cut(10)},
        {"extra-information header cut", cut(16)},
        {"palette cut", cut(19)},
        {"block count cut", cut(21)},
        {"plane data one byte short", cut(whole.size() - 1)},
        {"0 bits per pixel", with([](PicFile& f) { f.planeInfo = 0x00; })},
        {"four planes of 0 bits", with([](PicFile& f) { f.planeInfo = 0x30; })},
        {"rows of 8,192 bytes", with([](PicFile& f) { f.width = 8192; })},
        {"a block of 65,536 paragraphs or more", with([](PicFile& f) {
             // 4,096 x 256 is 1,048,576 bytes, or 65,536 paragraphs: one more than a 16-bit count
             // can hold, though each row is well under 8,192 bytes.
             f.width = 4096;
             f.height = 256;
         })},
    };
    for (const Case& c : cases) expectRefused(c.file, kLoadInvalid, c.name);
    expectRead(whole, picture, "whole file", {7, 1, 2, 3});
}

// ---------------------------------------------------------------------------
// Memory that cannot be had

TEST_F(PicReader, ExtraInformationThatCannotBeHad) {
    PicFile file = test::picPlain(patterned(4, 4, 8, 1));
    // N = 65,535 asks for a block of 65,536 bytes; N = the free room asks for
    // more than the pool holds with the block's header.
    const std::size_t lengths[] = {65535, nearFreeSpace()};
    for (std::size_t length : lengths) {
        file.extra.assign(length, 0x40);
        expectRefused(test::picBytes(file), kLoadNoMemory, "N = " + std::to_string(length));
    }
}

TEST_F(PicReader, BlockBufferThatCannotBeHad) {
    // Leave room for the picture and its palette, not for a block of 65,000.
    Paragraph hog = farAlloc(static_cast<std::uint16_t>(farLargestFree() - 1000));
    ASSERT_NE(hog, 0);
    // Taken again after the hog is allocated, so that the hog belongs to the starting state and is
    // not counted as memory the reader kept.
    mark();
    PicFile file;
    file.width = 16;
    file.height = 1;
    file.extra = {1, 2, 3};
    // L = 65,000; the reader stops before it reads the items.
    file.blocks = {test::rawBlock(16, kMarker, repeated(64995, 0x31))};
    expectRefused(test::picBytes(file), kLoadNoMemory, "block of 65,000 bytes");
    farRelease(hog);
}

// ---------------------------------------------------------------------------
// unpackBlock on its own: it reads only the L bytes of its block and stores
// nothing past its limit.

TEST(UnpackBlock, StaysInsideItsBlockAndLimit) {
    // One call of unpackBlock: the items, what lies behind them in memory, the room allowed, and
    // the bytes and verdict expected. `output` lists what is stored even when the block fails.
    struct Case {
        const char* name;
        Bytes items;
        Bytes after;  // bytes behind the block's end that would complete a cut item
        std::uint32_t limit;
        Bytes output;
        bool whole;
    };
    const std::uint8_t m = kMarker;
    // A run that does not fit is not stored in part: after one literal, a run of 10 with a limit
    // of 6 leaves just the literal. Literals go one at a time, so three of them with a limit of 2
    // leave two. A cut item stores nothing, even where `after` would complete it.
    const Case cases[] = {
        {"literals", {0x01, 0x02, 0x03}, {}, 16, {0x01, 0x02, 0x03}, true},
        {"short run", {m, 3, 0x09}, {}, 16, {0x09, 0x09, 0x09}, true},
        {"wide run", {m, 0, 0x05, 0x00, 0x07}, {}, 16, Bytes(5, 0x07), true},
        {"wide count 0 writes nothing", {m, 0, 0x00, 0x00, 0x07, 0x08}, {}, 16, {0x08}, true},
        {"marker as a literal", {m, 1, m}, {}, 16, {m}, true},
        {"no items", {}, {}, 16, {}, true},
        {"run filling the limit exactly", {m, 6, 0x04}, {}, 6, Bytes(6, 0x04), true},
        {"marker at the end", {0x01, m}, {3, 0x09}, 16, {0x01}, false},
        {"count at the end", {m, 3}, {0x09}, 16, {}, false},
        {"wide count cut", {m, 0, 0x05}, {0x00, 0x07}, 16, {}, false},
        {"wide run without its value", {m, 0, 0x05, 0x00}, {0x07}, 16, {}, false},
        {"run past the limit", {0x01, m, 10, 0x04}, {}, 6, {0x01}, false},
        {"literal past the limit", {0x01, 0x02, 0x03}, {}, 2, {0x01, 0x02}, false},
    };
    for (const Case& c : cases) {
        // The two far blocks are not freed at the end of a case; each case starts from a reset
        // state instead.
        ASSERT_TRUE(resetProgramState());
        // L covers the block up to its last item, so the `after` bytes sit in the buffer but
        // outside the block. U is set to 0x1234, which matches no case's output: unpackBlock only
        // reports it, and comparing it with the bytes written is left to the caller.
        Bytes block = concat({test::rawBlock(0x1234, m, c.items), c.after});
        Paragraph buffer = farAllocBytes(static_cast<std::uint32_t>(block.size()));
        Paragraph destination = farAllocBytes(64);
        ASSERT_NE(buffer, 0);
        ASSERT_NE(destination, 0);
        std::memcpy(farBytes(buffer), block.data(), block.size());
        std::memset(farBytes(destination), 0xEE, 64);

        // One paragraph and 3 bytes on is byte 19 of the destination. That leaves guard bytes on
        // both sides and tests an offset that is not zero; at the largest limit, 16, the output
        // ends before byte 35 of 64.
        const BlockOutput out = unpackBlock(buffer, FarAddress{static_cast<Paragraph>(destination + 1), 3}, c.limit);
        EXPECT_EQ(out.declared, 0x1234) << c.name;
        EXPECT_EQ(out.whole, c.whole) << c.name;
        EXPECT_EQ(out.written, c.output.size()) << c.name;
        const std::uint8_t* bytes = farBytes(destination);
        EXPECT_EQ(Bytes(bytes + 19, bytes + 19 + c.output.size()), c.output) << c.name;
        // Checks all bytes before and after the output, so a write that starts too early or runs
        // too far is caught.
        for (std::size_t i = 0; i < 64; ++i) {
            if (i >= 19 && i < 19 + c.output.size()) continue;
            EXPECT_EQ(bytes[i], 0xEE) << c.name << ": byte " << i << " outside the output changed";
        }
    }
}

TEST(UnpackBlock, BlockShorterThanItsHeaderProducesNothing) {
    ASSERT_TRUE(resetProgramState());
    Paragraph buffer = farAllocBytes(16);
    Paragraph destination = farAllocBytes(16);
    // Read past L, these bytes would make a run of three 0x09, so any change in the destination
    // means the unpacker ignored the block's length.
    const Bytes block = {0x04, 0x00, 0x08, 0x00, kMarker, 3, 0x09};  // L = 4: the marker lies outside
    std::memcpy(farBytes(buffer), block.data(), block.size());
    std::memset(farBytes(destination), 0xEE, 16);
    const BlockOutput out = unpackBlock(buffer, FarAddress{destination, 0}, 16);
    EXPECT_FALSE(out.whole);
    EXPECT_EQ(out.written, 0u);
    EXPECT_EQ(Bytes(farBytes(destination), farBytes(destination) + 16), Bytes(16, 0xEE));
}

}  // namespace
}  // namespace flipr

// The clip reader: both variants read back byte for byte, packed runs that
// cross planes or outlast the last one, and damaged clips refused without
// leaving blocks behind or writing outside the picture's planes.
#include "pictures/clip_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "runtime/runtime_start.h"
#include "tests/support/clip_writer.h"
#include "tests/support/harness.h"
#include "tests/support/picture_view.h"
#include "tests/support/reader_test.h"

namespace flipr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::packedClipFile;
using test::picturesMatch;
using test::RawPicture;
using test::rawPicture;

constexpr std::uint8_t kPoison = 0xEE;
constexpr std::uint8_t kMarker = 0xC5;

void putWord(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A picture with varied bytes, stretches of repeats and the marker value in
// it, so that packing gives literals, runs and marker runs.
RawPicture patterned(std::uint16_t width, std::uint16_t height, std::uint8_t bits, std::uint8_t planes,
                     std::int16_t x = 0, std::int16_t y = 0) {
    RawPicture p = rawPicture(width, height, bits, planes);
    p.x = x;
    p.y = y;
    for (std::size_t i = 0; i < p.data.size(); ++i)
        p.data[i] = i % 13 < 6 ? static_cast<std::uint8_t>(0x30 + i / 13 % 5) : static_cast<std::uint8_t>(i * 37);
    if (p.data.size() > 1) p.data[1] = kMarker;
    return p;
}

// The clip reader as readPicture calls it: with the first 12 bytes read.
Picture* readClipAfterHeader(FileHandle handle) {
    std::uint8_t header[12] = {};
    EXPECT_EQ(readBytes(handle, header, sizeof header), 0);
    return readClip(handle, header);
}

class ClipReader : public test::ReaderTest {
protected:
    ClipReader() : ReaderTest(readClipAfterHeader, "picture.clp") {}
    void TearDown() override { freePicture(picture_); }

    // Fills the free far memory with a known value: the next picture sits
    // where the poison was, and every byte the reader does not write keeps it.
    static void poisonFreeMemory() {
        Paragraph all = farAllocOrDie(farLargestFree());
        std::memset(farBytes(all), kPoison, std::size_t{Mcb(static_cast<Paragraph>(all - 1)).size()} * 16);
        farRelease(all);
    }

    // Reads the file over poisoned memory and keeps the picture for the
    // checks; it is freed by the next load and at the end of the test.
    Picture* load(const Bytes& file) {
        freePicture(picture_);
        poisonFreeMemory();
        picture_ = read(file);
        return picture_;
    }

    // Every byte of the pixel block outside the planes' rows still holds the
    // poison, and the block's neighbour header is intact.
    ::testing::AssertionResult gapsUntouched() const {
        const Picture& p = *picture_;
        const std::size_t planeBytes = std::size_t{rowBytes(p)} * p.height;
        for (unsigned plane = 0; plane <= p.lastPlane; ++plane) {
            const std::uint8_t* start = farBytes(static_cast<Paragraph>(p.pixels + plane * p.planeParagraphs));
            for (std::size_t i = planeBytes; i < std::size_t{p.planeParagraphs} * 16; ++i)
                if (start[i] != kPoison)
                    return ::testing::AssertionFailure() << "gap byte " << i << " after plane " << plane << " written";
        }
        const Mcb next(static_cast<Paragraph>(p.pixels + p.planeParagraphs * (p.lastPlane + 1)));
        if (!next.valid()) return ::testing::AssertionFailure() << "header after the pixel block overwritten";
        return ::testing::AssertionSuccess();
    }

    Picture* picture_ = nullptr;
};

// ---------------------------------------------------------------------------
// Both variants of well-formed clips

struct Geometry {
    std::uint16_t width, height;
    std::uint8_t bits, planes;
    std::int16_t x, y;
};

const Geometry kGeometries[] = {
    {1, 1, 1, 1, 0, 0},   // the smallest clip: 12 bytes unpacked
    {13, 3, 1, 4, 7, 9},  // mode 0x31: planes of 6 bytes, one paragraph apart
    {40, 7, 2, 1, -5, 300},  {64, 100, 8, 1, 0, -1}, {3, 5, 1, 8, 1, 1},  // mode 0x71: eight planes of 1 bit
    {17, 9, 4, 2, 320, 200},                                              // mode 0x14
    {720, 90, 1, 1, 0, 0},  // plane of 8,100 bytes, ends inside a paragraph
};

TEST_F(ClipReader, ReadsBothVariantsByteForByte) {
    for (const Geometry& g : kGeometries) {
        const RawPicture expected = patterned(g.width, g.height, g.bits, g.planes, g.x, g.y);
        const std::string name = std::to_string(g.width) + " x " + std::to_string(g.height) + " mode " +
                                 std::to_string(((g.planes - 1) << 4) | g.bits);
        for (bool packed : {false, true}) {
            SCOPED_TRACE(name + (packed ? " packed" : " unpacked"));
            ASSERT_NE(load(packed ? packedClipFile(expected, kMarker) : test::clipFile(expected)), nullptr);
            EXPECT_EQ(loadError, kLoadOk);
            EXPECT_TRUE(picturesMatch(*picture_, expected));
            EXPECT_EQ(picture_->palette, 0);
            EXPECT_TRUE(gapsUntouched());
        }
    }
}

TEST_F(ClipReader, SmallestUnpackedClipHasOneDataByteAtOffset11) {
    const Bytes file = {
        0x0C, 0x00,  // size 12
        0x01, 0x00,  // width 1
        0x01, 0x00,  // height 1
        0x00, 0x00,  // x
        0x00, 0x00,  // y
        0x01,        // mode: one plane of 1 bit
        0x80,        // the pixel
    };
    ASSERT_NE(load(file), nullptr);
    RawPicture expected = rawPicture(1, 1, 1, 1, 0x80);
    EXPECT_TRUE(picturesMatch(*picture_, expected));
}

TEST_F(ClipReader, UnpackedReadsOnlyTheDeclaredBytes) {
    // Bytes after the clip's size belong to no plane.
    const RawPicture expected = patterned(10, 2, 4, 2);
    Bytes file = test::clipFile(expected);
    file.insert(file.end(), 40, 0x99);
    ASSERT_NE(load(file), nullptr);
    EXPECT_TRUE(picturesMatch(*picture_, expected));
    EXPECT_TRUE(gapsUntouched());
}

// ---------------------------------------------------------------------------
// Packed items, byte for byte

// Plane bytes of the loaded picture, plane by plane.
std::vector<Bytes> planesOf(const Picture& picture) {
    const RawPicture raw = test::viewPicture(picture);
    std::vector<Bytes> planes;
    for (std::size_t i = 0; i < raw.planes; ++i) {
        const auto begin = raw.data.begin() + static_cast<std::ptrdiff_t>(i * raw.planeBytes());
        planes.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(raw.planeBytes()));
    }
    return planes;
}

TEST_F(ClipReader, RunGoesOnFromTheEndOfOnePlaneIntoTheNext) {
    // Two planes of 8 bytes (64 pixels of 1 bit, one row), a paragraph apart.
    const Bytes items = {
        0x01,    0x02, 0x03, 0x04, 0x05,  // literals: plane 0 bytes 0-4
        kMarker, 0x0A, 0x77,              // run of 10: plane 0 bytes 5-7, plane 1 bytes 0-6
        0x08,                             // literal: plane 1 byte 7
    };
    ASSERT_NE(load(packedClipFile(rawPicture(64, 1, 1, 2), kMarker, items)), nullptr);
    const std::vector<Bytes> planes = planesOf(*picture_);
    EXPECT_EQ(planes[0], (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x77, 0x77, 0x77}));
    EXPECT_EQ(planes[1], (Bytes{0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x08}));
    EXPECT_TRUE(gapsUntouched()) << "the run went on into the gap instead of the next plane";
}

TEST_F(ClipReader, WideCountIsALittleEndianWord) {
    // 320 x 2 at 8 bits: each 320-byte run fills exactly one row.
    const Bytes items = {
        kMarker, 0x00, 0x40, 0x01, 0xAB,  // run of 0x0140 = 320: row 0
        kMarker, 0x00, 0x40, 0x01, 0xCD,  // run of 320: row 1
    };
    ASSERT_NE(load(packedClipFile(rawPicture(320, 2, 8, 1), kMarker, items)), nullptr);
    RawPicture expected = rawPicture(320, 2, 8, 1, 0xAB);
    std::fill(expected.data.begin() + 320, expected.data.end(), 0xCD);
    EXPECT_TRUE(picturesMatch(*picture_, expected));
}

TEST_F(ClipReader, ItemForms) {
    const Bytes items = {
        kMarker, 0x00, 0x00,    0x00, 0x99,  // wide count 0: stores nothing
        kMarker, 0x01, kMarker,              // the marker value itself, as a run of 1
        0x11,                                // literal
        kMarker, 0x03, 0x22,                 // run of 3
        kMarker, 0x00, 0x03,    0x00, 0x33,  // wide run of 3
    };
    ASSERT_NE(load(packedClipFile(rawPicture(8, 1, 8, 1), kMarker, items)), nullptr);
    EXPECT_EQ(planesOf(*picture_)[0], (Bytes{kMarker, 0x11, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33}));
}

TEST_F(ClipReader, BytesAfterTheLastPlaneIsFullAreIgnored) {
    const Bytes items = {
        kMarker, 0x08, 0x44,  // fills the only plane
        0x01,    0x02,        // ignored
        kMarker,              // ignored, though no item could end here
    };
    ASSERT_NE(load(packedClipFile(rawPicture(8, 1, 8, 1), kMarker, items)), nullptr);
    EXPECT_EQ(loadError, kLoadOk);
    EXPECT_EQ(planesOf(*picture_)[0], Bytes(8, 0x44));
}

TEST_F(ClipReader, RunPastTheLastPlaneStopsThere) {
    const Bytes items = {
        kMarker, 0x00, 0x2C, 0x01, 0x66,  // run of 300 into two planes of 8 bytes
    };
    ASSERT_NE(load(packedClipFile(rawPicture(64, 1, 1, 2), kMarker, items)), nullptr);
    const std::vector<Bytes> planes = planesOf(*picture_);
    EXPECT_EQ(planes[0], Bytes(8, 0x66));
    EXPECT_EQ(planes[1], Bytes(8, 0x66));
    EXPECT_TRUE(gapsUntouched());
}

TEST_F(ClipReader, PackedDataOfAtMost65520BytesIsRead) {
    // 256 x 255 at 8 bits (65,280 bytes) from two runs, then filler up to
    // 65,520 data bytes in all: the largest packed clip the reader takes.
    Bytes items;
    test::putRun(items, kMarker, 0xFF00, 0x42);
    test::putRun(items, kMarker, 0x0000, 0x43);
    items.resize(65520 - 1, 0x00);
    const Bytes file = packedClipFile(rawPicture(256, 255, 8, 1), kMarker, items);
    ASSERT_EQ(file.size(), 65532u);
    ASSERT_NE(load(file), nullptr);
    EXPECT_TRUE(picturesMatch(*picture_, rawPicture(256, 255, 8, 1, 0x42)));
}

// ---------------------------------------------------------------------------
// Damaged clips

TEST_F(ClipReader, RefusesHeadersThatFailTheirTests) {
    const RawPicture small = patterned(4, 2, 8, 1);
    const Bytes unpacked = test::clipFile(small);
    const Bytes packed = packedClipFile(small, kMarker);
    struct Case {
        const char* why;
        Bytes file;
    };
    auto patchWord = [](Bytes file, std::size_t at, std::uint16_t value) {
        putWord(file, at, value);
        return file;
    };
    auto patchByte = [](Bytes file, std::size_t at, std::uint8_t value) {
        file[at] = value;
        return file;
    };
    const Case cases[] = {
        {"size 0", patchWord(unpacked, 0, 0)},
        {"width 0", patchWord(unpacked, 2, 0)},
        {"height 0", patchWord(unpacked, 4, 0)},
        {"packed width 0", patchWord(packed, 2, 0)},
        {"mode 0x18: 16 bits in all", patchByte(unpacked, 10, 0x18)},
        {"mode 0x10: 0 bits per pixel", patchByte(unpacked, 10, 0x10)},
        {"mode 0x00", patchByte(unpacked, 10, 0x00)},
        {"mode 0x09", patchByte(unpacked, 10, 0x09)},
        {"mode 0x81: nine planes", patchByte(unpacked, 10, 0x81)},
        {"mode 0xF0: sixteen planes of nothing", patchByte(unpacked, 10, 0xF0)},
        {"packed mode 0x18", patchByte(packed, 11, 0x18)},
        {"packed mode 0xFF", patchByte(packed, 11, 0xFF)},
        {"size one above the planes", patchWord(unpacked, 0, 11 + 8 + 1)},
        {"size one below the planes", patchWord(unpacked, 0, 11 + 8 - 1)},
        {"size below the header", patchWord(unpacked, 0, 5)},
        {"packed size 12: not even a marker", patchWord(packed, 0, 12)},
        {"packed size below the header", patchWord(packed, 0, 7)},
    };
    for (const Case& c : cases) expectRefused(c.file, kLoadInvalid, c.why);
}

TEST_F(ClipReader, RefusesShortAndIncompleteData) {
    const RawPicture picture = patterned(6, 3, 8, 2);
    Bytes unpacked = test::clipFile(picture);
    unpacked.pop_back();
    Bytes packed = packedClipFile(picture, kMarker);
    packed.pop_back();

    const RawPicture plane8 = rawPicture(8, 1, 8, 1);
    struct Case {
        const char* why;
        Bytes file;
    };
    const Case cases[] = {
        {"unpacked: last plane one byte short", unpacked},
        {"packed: file shorter than its size", packed},
        {"packed: items end a byte before the plane is full", packedClipFile(plane8, kMarker, {kMarker, 0x07, 0x01})},
        {"packed: marker alone at the end", packedClipFile(plane8, kMarker, {0x01, kMarker})},
        {"packed: count byte without value", packedClipFile(plane8, kMarker, {0x01, kMarker, 0x07})},
        {"packed: wide count cut after its low byte", packedClipFile(plane8, kMarker, {0x01, kMarker, 0x00, 0x07})},
        {"packed: wide count without value", packedClipFile(plane8, kMarker, {0x01, kMarker, 0x00, 0x07, 0x00})},
        {"packed: no items at all", packedClipFile(plane8, kMarker, {})},
    };
    for (const Case& c : cases) expectRefused(c.file, kLoadInvalid, c.why);
}

TEST_F(ClipReader, RefusesSizesBeyondTheFormatsLimits) {
    struct Case {
        const char* why;
        Bytes file;
    };
    std::vector<Case> cases;

    // 65,521 data bytes: more than one far buffer holds, though the file has
    // them all and the planes would be full long before.
    Bytes items;
    test::putRun(items, kMarker, 64, 0x42);
    items.resize(65521 - 1, 0x00);
    cases.push_back({"packed data of 65,521 bytes", packedClipFile(rawPicture(8, 8, 8, 1), kMarker, items)});

    // Planes of 65,536 bytes (256 x 256 at 8 bits), given by two runs.
    Bytes planeItems;
    test::putRun(planeItems, kMarker, 0xFFFF, 0x42);
    test::putRun(planeItems, kMarker, 1, 0x42);
    cases.push_back({"plane of 65,536 bytes", packedClipFile(rawPicture(256, 256, 8, 1), kMarker, planeItems)});
    cases.push_back({"row of 8,192 bytes", packedClipFile(rawPicture(8192, 1, 8, 1), kMarker, planeItems)});

    // Two planes of 32,774 bytes: the 16-bit product 65,548 would wrap to 12
    // and match a size field of 23, although the clip holds far more.
    Bytes wrapped(11 + 2 * 32774, 0x5A);
    putWord(wrapped, 0, 23);
    putWord(wrapped, 2, 8);
    putWord(wrapped, 4, 32774);
    putWord(wrapped, 6, 0);
    putWord(wrapped, 8, 0);
    wrapped[10] = 0x11;
    cases.push_back({"planes x size wraps in 16 bits", wrapped});

    for (const Case& c : cases) expectRefused(c.file, kLoadInvalid, c.why);
}

// ---------------------------------------------------------------------------
// The unpacker on its own: it reads nothing beyond the length it is given

TEST(UnpackClip, NeverReadsBeyondItsLength) {
    ASSERT_TRUE(startRuntime());
    const Bytes data = {
        kMarker,                          // the marker
        0x41,                             // literal
        kMarker, 0x02, 0x5A,              // run of 2
        kMarker, 0x00, 0x03, 0x00, 0x6B,  // wide run of 3
    };
    const std::uint16_t planeBytes = 6;
    const Paragraph source = farAllocBytesOrDie(static_cast<std::uint32_t>(data.size()));
    const Paragraph pixels = farAllocBytesOrDie(16);
    std::memcpy(farBytes(source), data.data(), data.size());

    const auto full = static_cast<std::uint16_t>(data.size());
    ASSERT_TRUE(unpackClip(FarAddress{source, 0}, full, planeBytes, pixels, 0));
    EXPECT_EQ(Bytes(farBytes(pixels), farBytes(pixels) + 6), (Bytes{0x41, 0x5A, 0x5A, 0x6B, 0x6B, 0x6B}));
    // Every shorter length leaves the plane unfilled, although the bytes
    // that would complete it are still in memory right after.
    for (std::uint16_t length = 0; length < full; ++length)
        EXPECT_FALSE(unpackClip(FarAddress{source, 0}, length, planeBytes, pixels, 0)) << "length " << length;
}

}  // namespace
}  // namespace flipr

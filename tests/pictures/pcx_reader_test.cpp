#include "pictures/pcx_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "model/work_areas.h"
#include "pictures/palette.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/support/picture_view.h"
#include "tests/support/reader_test.h"

namespace flipr {
namespace {

using test::Bytes;
using test::PcxHeader;
using test::RawPicture;

// ---------------------------------------------------------------------------
// The default palette

TEST(DefaultPalette, HoldsTheTableColours) {
    struct Entry {
        int index;
        std::uint8_t r, g, b;
    };
    const Entry entries[] = {
        {0, 0, 0, 0},     {1, 0, 0, 42},    {6, 42, 21, 0},  {7, 42, 42, 42}, {8, 21, 21, 21}, {9, 21, 21, 63},
        {14, 63, 63, 21}, {15, 63, 63, 63}, {16, 3, 3, 0},   {17, 7, 7, 0},   {31, 63, 63, 0},  // yellow ramp
        {32, 0, 3, 3},    {47, 0, 63, 63},                                                      // cyan ramp
        {48, 3, 0, 3},    {63, 63, 0, 63},                                                      // magenta ramp
        {64, 0, 0, 0},    {65, 1, 0, 0},    {127, 63, 0, 0},                                    // red ramp
        {128, 0, 0, 0},   {150, 0, 22, 0},  {191, 0, 63, 0},                                    // green ramp
        {192, 0, 0, 0},   {200, 0, 0, 8},   {255, 0, 0, 63},                                    // blue ramp
    };
    std::array<std::uint8_t, 770> out;
    out.fill(0xEE);
    defaultPalette(out.data() + 1);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[769], 0xEE) << "wrote past its 768 bytes";
    for (const Entry& e : entries) {
        const std::uint8_t* c = out.data() + 1 + 3 * e.index;
        EXPECT_EQ(c[0], e.r) << "entry " << e.index;
        EXPECT_EQ(c[1], e.g) << "entry " << e.index;
        EXPECT_EQ(c[2], e.b) << "entry " << e.index;
    }
    for (int i = 1; i <= 768; ++i) EXPECT_LE(out[i], 63) << "byte " << i - 1;
}

// ---------------------------------------------------------------------------
// decodePcxLine on its own, with a guarded line buffer

struct LineCase {
    const char* name;
    Bytes input;
    std::uint16_t start;
    std::uint16_t length;
    std::uint16_t consumed;
    std::uint16_t filled;
    Bytes line;  // expected bytes from offset 0 up to `filled`
};

TEST(DecodePcxLine, DecodesItemsIntoTheLine) {
    // Laid out by hand: one case per item, laid out as the items are read.
    // clang-format off
    const LineCase cases[] = {
        {"literals", {0x01, 0x02, 0x3F, 0x80}, 0, 4, 4, 4, {0x01, 0x02, 0x3F, 0x80}},
        {"run",
         {
             0xC3, 0x55,  // run of 3 x 55
             0x07,        // literal 07
         },
         0, 4, 3, 4, {0x55, 0x55, 0x55, 0x07}},
        {"run value with top bits set",
         {
             0xC2, 0xC7,  // run of 2 x C7
         },
         0, 2, 2, 2, {0xC7, 0xC7}},
        {"0xC0 writes nothing",
         {
             0x01,        // literal
             0xC0, 0x99,  // empty run
             0x02,        // literal
         },
         0, 2, 4, 2, {0x01, 0x02}},
        {"run past the end goes into the spare bytes",
         {
             0x01, 0x02,  // literals
             0xC5, 0x44,  // run of 5: 2 in the line, 3 past it
             0x03,        // left for the next line
         },
         0, 4, 4, 7, {0x01, 0x02, 0x44, 0x44, 0x44, 0x44, 0x44}},
        {"line stops exactly at the end, rest left",
         {0x01, 0x02, 0x03}, 0, 2, 2, 2, {0x01, 0x02}},
        {"starts after carried bytes",
         {0x09}, 3, 4, 1, 4, {0xEE, 0xEE, 0xEE, 0x09}},
        {"carried bytes already fill the line: takes nothing",
         {0x09, 0x0A}, 5, 4, 0, 5, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"input ends inside the line",
         {0x01, 0xC2, 0x33}, 0, 8, 3, 3, {0x01, 0x33, 0x33}},
        {"run byte without its value byte stays unread",
         {
             0x01,  // literal
             0xC4,  // run whose value is not in the input
         },
         0, 8, 1, 1, {0x01}},
        {"no input", {}, 0, 8, 0, 0, {}},
        // Inputs of eight bytes or more are taken a word at a time.
        {"literals past the line's end are left for the next line",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0C, 0x0B}, 0, 5, 5, 5,
         {0x01, 0x02, 0x03, 0x04, 0x05}},
        {"a run inside a word of literals",
         {
             0x01, 0x02, 0x03,  // literals
             0xC4, 0x77,        // run of 4 x 77
             0x04, 0x05, 0x06, 0x07, 0x08,
         },
         0, 12, 10, 12, {0x01, 0x02, 0x03, 0x77, 0x77, 0x77, 0x77, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {"runs of 16 and 17 bytes, then literals",
         {
             0xD0, 0x11,  // run of 16
             0xD1, 0x22,  // run of 17
             0x01, 0x02, 0x03, 0x04, 0x05,
         },
         0, 38, 9, 38,
         [] {
             Bytes b(16, 0x11);
             b.insert(b.end(), 17, 0x22);
             b.insert(b.end(), {0x01, 0x02, 0x03, 0x04, 0x05});
             return b;
         }()},
        {"a word of input whose last byte starts a run",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xC3, 0x44}, 0, 10, 9, 10,
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x44, 0x44, 0x44}},
        {"63-byte run from the last byte of the line",
         {0x01, 0x02, 0xFF, 0x66}, 0, 3, 4, 65,
         [] {
             Bytes b{0x01, 0x02};
             b.insert(b.end(), 63, 0x66);
             return b;
         }()},
        {"63-byte run from the last byte of the line, more input after it",
         {
             0x01, 0x02,  // literals
             0xFF, 0x66,  // run of 63 from the line's last byte
             0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // left for the next line
         },
         0, 3, 4, 65,
         [] {
             Bytes b{0x01, 0x02};
             b.insert(b.end(), 63, 0x66);
             return b;
         }()},
        {"empty runs among literals",
         {
             0x01,        // literal
             0xC0, 0x99,  // empty run
             0x02, 0x03,  // literals
             0xC0, 0x98,  // empty run
             0x04, 0x05, 0x06,
         },
         0, 6, 10, 6, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
        {"runs to the last input byte",
         {
             0xC2, 0x11,  // run of 2
             0xC2, 0x22,  // run of 2
             0xC2, 0x33,  // run of 2
             0xC1, 0x44,  // run of 1, its value the last byte
         },
         0, 20, 8, 7, {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44}},
        {"a run byte last in the input, the value byte missing, after a word of items",
         {
             0x01, 0x02, 0x03, 0x04,  // literals
             0xC2, 0x11,              // run of 2
             0xC2, 0x22,              // run of 2
             0xC2, 0x33,              // run of 2
             0xC2,                    // run whose value is not in the input
         },
         0, 20, 10, 10, {0x01, 0x02, 0x03, 0x04, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33}},
        // The line ends at each item of the first eight input bytes in turn.
        {"line ends at the first item", {0xC5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 0, 5, 2, 5,
         {0x01, 0x01, 0x01, 0x01, 0x01}},
        {"line ends at the second item", {0x01, 0xC5, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 0, 6, 3, 6,
         {0x01, 0x02, 0x02, 0x02, 0x02, 0x02}},
        {"line ends at the third item", {0x01, 0x02, 0xC4, 0x03, 0x04, 0x05, 0x06, 0x07}, 2, 6, 4, 8,
         {0xEE, 0xEE, 0x01, 0x02, 0x03, 0x03, 0x03, 0x03}},
        {"line ends at the fourth item", {0x01, 0xC2, 0x02, 0x03, 0xCC, 0x04, 0x05, 0x06}, 0, 5, 6, 16,
         [] {
             Bytes b{0x01, 0x02, 0x02, 0x03};
             b.insert(b.end(), 12, 0x04);
             return b;
         }()},
    };
    // clang-format on
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The line buffer is length + spare bytes with 8 guard bytes after it,
        // the input exactly its bytes on the host heap, so that a stray access
        // shows in the guard or trips the sanitizer.
        std::vector<std::uint8_t> line(c.length + kPcxLineSpare + 8, 0xEE);
        std::vector<std::uint8_t> input(c.input);
        const PcxLineResult r =
            decodePcxLine(input.data(), static_cast<std::uint16_t>(input.size()), line.data(), c.start, c.length);
        EXPECT_EQ(r.consumed, c.consumed);
        EXPECT_EQ(r.filled, c.filled);
        ASSERT_LE(c.line.size(), line.size());
        EXPECT_EQ(Bytes(line.begin(), line.begin() + static_cast<long>(c.line.size())), c.line);
        for (std::size_t i = c.length + kPcxLineSpare; i < line.size(); ++i)
            ASSERT_EQ(line[i], 0xEE) << "byte " << i << " past the line buffer written";
    }
}

// ---------------------------------------------------------------------------
// readPcx

class ReadPcx : public test::ReaderTest {
protected:
    ReadPcx() : ReaderTest(readPcx, "p.pcx") {}

    // Row r of plane 0 as the picture holds it.
    static Bytes row(const Picture* p, int r) {
        RawPicture view = test::viewPicture(*p);
        const auto* start = view.data.data() + std::size_t(r) * view.rowBytes();
        return Bytes(start, start + view.rowBytes());
    }
};

// Every byte differs from its neighbours in the row and in the rows above
// and below, and the values cover 0xC0-0xFF, which must be written as runs.
RawPicture patterned(std::uint16_t width, std::uint16_t height, std::uint8_t bits = 8, std::uint8_t planes = 1) {
    RawPicture p = test::rawPicture(width, height, bits, planes);
    for (std::size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    return p;
}

std::array<std::uint8_t, 48> headerColours() {
    std::array<std::uint8_t, 48> c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(255 - i * 5);
    return c;
}

std::array<std::uint8_t, 768> trailerColours() {
    std::array<std::uint8_t, 768> c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(i * 3 + 1);
    return c;
}

TEST_F(ReadPcx, FirstScanLineIsTheTopRow) {
    PcxHeader h;
    h.xmax = 3;
    h.ymax = 2;
    h.bytesPerLine = 4;
    const Bytes data = {
        0x11, 0x12, 0x13, 0x14,  // scan line 0: literals
        0xC4, 0x22,              // scan line 1: run of 4 x 22
        0x31, 0xC3, 0xFE,        // scan line 2: literal 31, run of 3 x FE
    };
    Picture* p = read(test::pcxBytes(h, data));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(loadError, kLoadOk);
    EXPECT_EQ(row(p, 2), (Bytes{0x11, 0x12, 0x13, 0x14}));
    EXPECT_EQ(row(p, 1), (Bytes{0x22, 0x22, 0x22, 0x22}));
    EXPECT_EQ(row(p, 0), (Bytes{0x31, 0xFE, 0xFE, 0xFE}));
    freePicture(p);
}

TEST_F(ReadPcx, ReadsWholePictures) {
    struct Case {
        const char* name;
        std::uint16_t width, height;
        std::uint8_t bits, planes;
        std::uint16_t bytesPerLine;
        std::uint16_t planeParagraphs;
    };
    const Case cases[] = {
        {"320x200 8-bit", 320, 200, 8, 1, 320, 4000},
        {"321 wide, 322 bytes per line", 321, 7, 8, 1, 322, 141},
        {"640x350 four planes of 1 bit", 640, 350, 1, 4, 80, 1750},
        {"640x200 1 bit", 640, 200, 1, 1, 80, 1000},
        {"odd width 2 bits, padded lines", 13, 5, 2, 1, 6, 2},
        {"4 bits, one plane", 31, 9, 4, 1, 16, 9},
        {"three planes of 8 bits", 17, 4, 8, 3, 18, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        RawPicture want = patterned(c.width, c.height, c.bits, c.planes);
        // The pad byte appears nowhere in the picture's rows as decoded.
        const Bytes lines = test::pcxScanLines(want, c.bytesPerLine, 0xAB);
        const PcxHeader h = test::pcxHeaderFor(want, c.bytesPerLine);
        Picture* p =
            read(test::pcxBytes(h, test::pcxEncode(lines, static_cast<std::uint16_t>(c.planes * c.bytesPerLine))));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(test::picturesMatch(*p, want));
        EXPECT_EQ(p->planeParagraphs, c.planeParagraphs);
        EXPECT_EQ(p->originX, 0);
        EXPECT_EQ(p->originY, 0);
        freePicture(p);
    }
}

TEST_F(ReadPcx, PaletteBlockFollowsTheColourDepth) {
    const auto header16 = headerColours();
    const auto trailer = trailerColours();
    Bytes shifted16(1, kPalette16);
    for (std::uint8_t v : header16) shifted16.push_back(static_cast<std::uint8_t>(v >> 2));
    Bytes fromTrailer(1, kPalette256);
    for (std::uint8_t v : trailer) fromTrailer.push_back(static_cast<std::uint8_t>(v >> 2));
    Bytes defaults(769, kPalette256);
    defaultPalette(defaults.data() + 1);
    Bytes defaultsWithHeader = defaults;
    for (std::size_t i = 0; i < 48; ++i) defaultsWithHeader[1 + i] = static_cast<std::uint8_t>(header16[i] >> 2);

    struct Case {
        const char* name;
        std::uint8_t bits, planes;  // planes as stored in the header
        bool withTrailer;
        Bytes palette;  // expected block, empty for none
    };
    const Case cases[] = {
        {"8 bits with 0x0C palette", 8, 1, true, fromTrailer},
        {"8 bits, file ends after the image", 8, 1, false, defaultsWithHeader},
        {"4 bits x 2 planes with 0x0C palette", 4, 2, true, fromTrailer},
        {"1 bit x 8 planes without", 1, 8, false, defaultsWithHeader},
        {"4 bits", 4, 1, false, shifted16},
        {"1 bit x 4 planes", 1, 4, false, shifted16},
        {"2 bits x 2 planes", 2, 2, false, shifted16},
        {"1 bit", 1, 1, false, {}},
        {"1 bit, planes byte 0", 1, 0, false, {}},
        {"2 bits", 2, 1, false, {}},
        {"three planes of 8 bits with a stray 0x0C palette", 8, 3, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        RawPicture want = patterned(9, 3, c.bits, c.planes == 0 ? 1 : c.planes);
        Bytes file = test::pcxFileFor(want, 0, c.withTrailer ? std::optional(trailer) : std::nullopt);
        std::memcpy(file.data() + 16, header16.data(), header16.size());
        file[65] = c.planes;
        Picture* p = read(file);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(test::picturesMatch(*p, want));
        EXPECT_EQ(test::paletteBytes(*p), c.palette);
        freePicture(p);
    }
}

TEST_F(ReadPcx, ByteAfterTheImageOtherThan0x0CIsNoPalette) {
    RawPicture want = patterned(5, 2);
    Bytes file = test::pcxFileFor(want);
    file.push_back(0x0D);
    file.insert(file.end(), 768, 0x40);
    Picture* p = read(file);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(test::picturesMatch(*p, want));
    Bytes defaults(769, kPalette256);
    defaultPalette(defaults.data() + 1);
    std::fill(defaults.begin() + 1, defaults.begin() + 49, 0);  // header colours are 0
    EXPECT_EQ(test::paletteBytes(*p), defaults);
    freePicture(p);
}

TEST_F(ReadPcx, WidthAndHeightComeFromTheLimits) {
    PcxHeader h;
    h.xmin = 10;
    h.xmax = 19;
    h.ymin = 5;
    h.ymax = 7;
    h.bytesPerLine = 10;
    Bytes lines(30);
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<std::uint8_t>(i);
    Picture* p = read(test::pcxBytes(h, test::pcxEncode(lines, 10)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 10);
    EXPECT_EQ(p->height, 3);
    EXPECT_EQ(p->originX, 0);
    EXPECT_EQ(p->originY, 0);
    EXPECT_EQ(row(p, 2), Bytes(lines.begin(), lines.begin() + 10));
    EXPECT_EQ(row(p, 0), Bytes(lines.begin() + 20, lines.end()));
    freePicture(p);
}

TEST_F(ReadPcx, RunCrossesIntoTheNextScanLine) {
    PcxHeader h;
    h.xmax = 19;
    h.ymax = 1;
    h.bytesPerLine = 20;
    Bytes data;
    for (std::uint8_t i = 1; i <= 15; ++i) data.push_back(i);  // line 0: 15 literals
    data.push_back(0xC0 | 20);                                 // run of 20 x 0x77: 5 + 15
    data.push_back(0x77);
    for (std::uint8_t i = 0x21; i <= 0x25; ++i) data.push_back(i);  // line 1: 5 literals
    Picture* p = read(test::pcxBytes(h, data));
    ASSERT_NE(p, nullptr);
    Bytes top, bottom;
    for (std::uint8_t i = 1; i <= 15; ++i) top.push_back(i);
    top.insert(top.end(), 5, 0x77);
    bottom.assign(15, 0x77);
    for (std::uint8_t i = 0x21; i <= 0x25; ++i) bottom.push_back(i);
    EXPECT_EQ(row(p, 1), top);
    EXPECT_EQ(row(p, 0), bottom);
    freePicture(p);
}

// The picture that a decoded stream of scan lines gives: scan line s, plane
// p's part, first row bytes, is row height - 1 - s of plane p.
RawPicture pictureFromLines(const Bytes& lines, std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                            std::uint8_t planes, std::uint16_t bytesPerLine) {
    RawPicture p = test::rawPicture(width, height, bits, planes);
    for (int s = 0; s < height; ++s)
        for (int plane = 0; plane < planes; ++plane)
            for (int i = 0; i < p.rowBytes(); ++i)
                p.at(plane, height - 1 - s, i) = lines[(std::size_t(s) * planes + plane) * bytesPerLine + i];
    return p;
}

// Streams whose runs ignore line boundaries, with scan lines so short that
// one run spans many of them (the part past a line can then exceed the line
// buffer's spare bytes), and streams padded with empty runs so that a line
// needs more than the two lines of raw data the read buffer holds.
TEST_F(ReadPcx, SplitsAnyStreamIntoLines) {
    struct Case {
        const char* name;
        std::uint16_t width, height;
        std::uint8_t bits, planes;
        std::uint16_t bytesPerLine;
        int emptyRunsPerByte;
    };
    const Case cases[] = {
        {"1-byte lines", 1, 300, 8, 1, 1, 0},
        {"2-byte lines with padding", 2, 150, 8, 1, 3, 0},
        {"four planes of 1 byte", 8, 90, 1, 4, 1, 0},
        {"61-byte lines", 61, 40, 8, 1, 61, 0},
        {"200-byte lines", 200, 9, 8, 1, 200, 0},
        {"empty runs between bytes", 4, 6, 8, 1, 4, 5},
        {"empty runs, 1-byte lines", 1, 20, 8, 1, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // Stretches of one value of many lengths (1 to 130 bytes), so that
        // runs of every length start anywhere in a line.
        Bytes lines(std::size_t(c.planes) * c.bytesPerLine * c.height);
        static constexpr std::size_t kStretch[] = {70, 3, 130, 1, 64, 63, 2, 90, 5};
        for (std::size_t i = 0, k = 0; i < lines.size(); ++k) {
            const std::size_t n = std::min(kStretch[k % std::size(kStretch)], lines.size() - i);
            std::fill_n(lines.begin() + static_cast<long>(i), n, static_cast<std::uint8_t>(k * 37 + 11));
            i += n;
        }
        Bytes data;
        if (c.emptyRunsPerByte == 0) {
            data = test::pcxEncode(lines);
        } else {
            for (std::uint8_t b : lines) {
                for (int k = 0; k < c.emptyRunsPerByte; ++k) data.insert(data.end(), {0xC0, 0xC0});
                data.insert(data.end(), {0xC1, b});
            }
        }
        const RawPicture want = pictureFromLines(lines, c.width, c.height, c.bits, c.planes, c.bytesPerLine);
        Picture* p = read(test::pcxBytes(test::pcxHeaderFor(want, c.bytesPerLine), data));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(test::picturesMatch(*p, want));
        freePicture(p);
        // The far chain is intact: nothing was written past a block.
        expectReleased(c.name);
    }
}

TEST_F(ReadPcx, RefusesTruncatedFiles) {
    RawPicture picture = patterned(40, 6);
    const Bytes whole = test::pcxFileFor(picture, 0, trailerColours());
    const std::size_t imageEnd = whole.size() - 769;
    struct Case {
        const char* name;
        std::size_t keep;
    };
    const Case cases[] = {
        {"empty file", 0},
        {"inside the header's first 68 bytes", 67},
        {"header only", 128},
        {"inside the first scan line", 140},
        {"inside the last scan line", imageEnd - 3},
        {"inside the 0x0C palette", imageEnd + 1 + 500},
        {"0x0C with no palette bytes", imageEnd + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(Bytes(whole.begin(), whole.begin() + static_cast<long>(c.keep)), kLoadInvalid, c.name);
    }
}

TEST_F(ReadPcx, RefusesARunCutOffAtTheEnd) {
    PcxHeader h;
    h.xmax = 3;
    h.ymax = 0;
    h.bytesPerLine = 4;
    expectRefused(test::pcxBytes(h,
                                 {
                                     0x01, 0x02, 0x03,  // three literals
                                     0xC1,              // run whose value byte is missing
                                 }),
                  kLoadInvalid, "cut run");
}

TEST_F(ReadPcx, RefusesDamagedHeaders) {
    struct Case {
        const char* name;
        void (*damage)(PcxHeader&);
    };
    const Case cases[] = {
        {"manufacturer", [](PcxHeader& h) { h.manufacturer = 0x0B; }},
        {"encoding 0", [](PcxHeader& h) { h.encoding = 0; }},
        {"0 bits per pixel", [](PcxHeader& h) { h.bitsPerPixel = 0; }},
        {"9 bits per pixel", [](PcxHeader& h) { h.bitsPerPixel = 9; }},
        {"xmax below xmin: width wraps to 65,531", [](PcxHeader& h) { h.xmin = 10, h.xmax = 4; }},
        {"xmax one below xmin: width 0", [](PcxHeader& h) { h.xmin = 10, h.xmax = 9; }},
        {"xmax 0 below xmin 65,535: width wraps to 2", [](PcxHeader& h) { h.xmin = 0xFFFF, h.xmax = 0; }},
        {"ymax below ymin: height wraps to 65,535", [](PcxHeader& h) { h.ymin = 3, h.ymax = 1; }},
        {"bytes per line below the row", [](PcxHeader& h) { h.bytesPerLine = 15; }},
        {"bytes per line 0", [](PcxHeader& h) { h.bytesPerLine = 0; }},
        {"row above 8,191 bytes", [](PcxHeader& h) { h.xmax = 8191, h.bytesPerLine = 8192; }},
        {"picture above 1 MB", [](PcxHeader& h) { h.xmax = 1023, h.ymax = 1023, h.bytesPerLine = 1024; }},
        {"planes x bytes per line above 16 bits", [](PcxHeader& h) { h.planes = 255, h.bytesPerLine = 300; }},
        {"scan line too long for the read buffer", [](PcxHeader& h) { h.planes = 4, h.bytesPerLine = 8200; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcxHeader h;
        h.xmax = 15;
        h.ymax = 3;
        h.bytesPerLine = 16;
        c.damage(h);
        Bytes data(64 * 16, 0x01);  // enough literals for any of the pictures
        expectRefused(test::pcxBytes(h, data), kLoadInvalid, c.name);
    }
}

TEST_F(ReadPcx, PlainHeaderOfTheSameSizeReads) {
    // The damaged-header cases above differ from this one only in the field
    // they break.
    PcxHeader h;
    h.xmax = 15;
    h.ymax = 3;
    h.bytesPerLine = 16;
    Picture* p = read(test::pcxBytes(h, Bytes(64 * 16, 0x01)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(row(p, 0), Bytes(16, 0x01));
    freePicture(p);
}

// Detection reads the first bytes and moves back before it hands the file
// over; the reader must then find its header at the start.
TEST_F(ReadPcx, DetectionHandsPcxFilesToIt) {
    RawPicture want = patterned(33, 12);
    scratch_.write("d.pcx", test::pcxFileFor(want, 34, trailerColours()));
    const FileHandle handle = openFile("d.pcx", "rb");
    ASSERT_NE(handle, 0);
    Picture* p = readPicture(handle);
    ASSERT_NE(p, nullptr) << "loadError " << loadError;
    EXPECT_TRUE(test::picturesMatch(*p, want));
    EXPECT_EQ(test::paletteBytes(*p)[1], trailerColours()[0] >> 2);
    freePicture(p);
}

// Through the built program: a whole sequence builds, a cut-off picture is
// reported by name and ends the run with exit code 1.
TEST_F(ReadPcx, ProgramReportsACutOffPicture) {
    const Bytes first = test::pcxFileFor(patterned(40, 30), 0, trailerColours());
    RawPicture moved = patterned(40, 30);
    moved.at(0, 10, 10) ^= 0xFF;
    const Bytes second = test::pcxFileFor(moved, 0, trailerColours());
    scratch_.write("a.pcx", first);
    scratch_.write("b.pcx", second);
    scratch_.write("c.pcx", Bytes(second.begin(), second.begin() + 300));

    const test::RunResult good = test::runFlipr({"out", "a.pcx", "b.pcx"}, scratch_.path());
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_TRUE(scratch_.exists("out.xav"));

    const test::RunResult bad = test::runFlipr({"bad", "a.pcx", "c.pcx"}, scratch_.path());
    EXPECT_EQ(bad.exitCode, 1);
    const std::string message = "\r\nInvalid Picture file \"c.pcx\"\r\n";
    ASSERT_GE(bad.output.size(), message.size());
    EXPECT_EQ(bad.output.substr(bad.output.size() - message.size()), message);
}

TEST_F(ReadPcx, ReleasesItsBuffersWhenItSucceeds) {
    Picture* p = read(test::pcxFileFor(patterned(50, 20), 0, trailerColours()));
    ASSERT_NE(p, nullptr);
    freePicture(p);
    expectReleased("50 x 20");
}

// The reader needs exactly the memory that `xav pictures` counts for it: the
// picture's block and the work area of model/work_areas.h. The smallest free
// far memory a read succeeds in is found by taking ballast first; the last
// block fills what is left and needs no control paragraph of its own.
TEST_F(ReadPcx, NeedsExactlyTheWorkAreaTheEstimateCounts) {
    const test::CapturedOutput overflowReports;
    struct Case {
        std::uint16_t width, height;
        std::uint8_t bits, planes;
        std::uint16_t bytesPerLine;
    };
    for (const Case c : {Case{320, 40, 8, 1, 0}, Case{640, 30, 1, 4, 0}, Case{101, 9, 8, 3, 104}}) {
        const Bytes file = test::pcxFileFor(patterned(c.width, c.height, c.bits, c.planes), c.bytesPerLine);
        const std::uint32_t rowBytes = (std::uint32_t{c.width} * c.bits + 7) / 8;
        const std::uint32_t scanLine = std::uint32_t{c.planes} * (c.bytesPerLine != 0 ? c.bytesPerLine : rowBytes);
        const std::uint64_t counted =
            model::farBlockFootprint(std::uint64_t{(rowBytes * c.height + 15) / 16 * 16} * c.planes) +
            model::readerWorkFootprint(model::PictureFormat::Pcx, scanLine);
        auto readsWithFree = [&](std::uint32_t freeParagraphs) {
            restart();
            const std::uint16_t all = farLargestFree();
            Paragraph ballast = 0;
            if (freeParagraphs + 1 < all) ballast = farAlloc(static_cast<std::uint16_t>(all - freeParagraphs - 1));
            try {
                Picture* p = read(file);
                const bool read = p != nullptr;
                freePicture(p);
                farRelease(ballast);
                return read;
            } catch (const test::ProgramExit&) {
                return false;
            }
        };
        std::uint32_t low = 0, high = 0x8000;  // fails at low, reads at high
        ASSERT_TRUE(readsWithFree(high));
        while (high - low > 1) {
            const std::uint32_t middle = (low + high) / 2;
            (readsWithFree(middle) ? high : low) = middle;
        }
        EXPECT_EQ(std::uint64_t{high} * 16 + 16, counted)
            << c.width << " x " << c.height << ", " << int{c.planes} << " planes";
    }
}

}  // namespace
}  // namespace flipr

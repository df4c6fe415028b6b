#include "pictures/gif_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pictures/palette.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "shell/startup.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/picture_view.h"
#include "tests/support/reader_test.h"

namespace flipr {
namespace {

using test::GifBytes;
using test::GifPicture;
using test::GifWriter;
using test::LzwOptions;
using test::RawPicture;
using test::Rgb;

using Pixels = std::vector<std::uint8_t>;

// Deterministic noise.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    std::uint32_t state_;
};

Pixels noisePixels(std::size_t count, unsigned values, std::uint32_t seed) {
    Noise noise(seed);
    Pixels p(count);
    for (auto& v : p) v = static_cast<std::uint8_t>(noise.next() % values);
    return p;
}

// Runs of one value with some noise: the kind of data whose strings grow long.
Pixels blockyPixels(std::size_t count, unsigned values, std::uint32_t seed) {
    Noise noise(seed);
    Pixels p(count);
    std::uint8_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (noise.next() % 23 == 0) v = static_cast<std::uint8_t>(noise.next() % values);
        p[i] = v;
    }
    return p;
}

// The picture a decoded image should give: image rows top first into
// picture rows bottom-up, each pixel raised by the offset.
RawPicture expectedPicture(std::uint16_t width, std::uint16_t height, const Pixels& image, std::uint8_t offset) {
    RawPicture raw = test::rawPicture(width, height, 8, 1);
    for (unsigned r = 0; r < height; ++r)
        for (unsigned c = 0; c < width; ++c)
            raw.at(0, height - 1 - r, c) = static_cast<std::uint8_t>(image[r * width + c] + offset);
    return raw;
}

// Image row r of a loaded picture (0 = top).
Pixels imageRow(const Picture& picture, unsigned r) {
    const std::uint8_t* row = farBytes(picture.pixels) + std::size_t{picture.height - 1u - r} * picture.width;
    return Pixels(row, row + picture.width);
}

class GifReaderTest : public test::ReaderTest {
protected:
    GifReaderTest() : ReaderTest(readGif, "t.gif") {}

    // Fills every free paragraph of far memory with `value`, so that bytes
    // the reader does not write can be told apart.
    static void fillFreeFarMemory(std::uint8_t value) {
        farFree(farAlloc(1));  // the arena is found on first use
        const std::uint16_t largest = farLargestFree();
        const Paragraph all = farAlloc(largest);
        ASSERT_NE(all, 0);
        std::memset(farBytes(all), value, std::size_t{largest} * 16);
        farFree(all);
        farLargestFree();  // merges the free blocks again
    }
};

struct MemoryState {
    std::uint16_t nearFree;
    std::uint16_t farLargest;
    bool operator==(const MemoryState&) const = default;
};
MemoryState memoryState() {
    farFree(farAlloc(1));
    return {nearFreeSpace(), farLargestFree()};
}

// The default palette with the colours of a test table (>> 2) at the top.
std::vector<std::uint8_t> expectedPalette(std::size_t entries) {
    std::vector<std::uint8_t> palette(769);
    palette[0] = kPalette256;
    defaultPalette(palette.data() + 1);
    const std::vector<Rgb> table = test::gifTestTable(entries);
    const std::size_t first = 256 - entries;
    for (std::size_t i = 0; i < entries; ++i) {
        palette[1 + 3 * (first + i)] = static_cast<std::uint8_t>(table[i].r >> 2);
        palette[2 + 3 * (first + i)] = static_cast<std::uint8_t>(table[i].g >> 2);
        palette[3 + 3 * (first + i)] = static_cast<std::uint8_t>(table[i].b >> 2);
    }
    return palette;
}

GifPicture smallPicture(std::uint16_t width, std::uint16_t height, std::size_t entries, std::uint32_t seed = 1) {
    GifPicture p;
    p.width = width;
    p.height = height;
    p.pixels = noisePixels(std::size_t{width} * height, static_cast<unsigned>(entries), seed);
    p.globalTable = test::gifTestTable(entries);
    return p;
}

// ---------------------------------------------------------------------------
// Block structure

TEST_F(GifReaderTest, VersionBytesAreNotExamined) {
    for (const char* version : {"87a", "89a", "\xff\xff\xff", "abc"}) {
        SCOPED_TRACE(version);
        GifPicture p = smallPicture(5, 4, 16);
        p.version = version;
        Picture* picture = read(test::gifFile(p));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(loadError, kLoadOk);
        EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(5, 4, p.pixels, 240)));
        freePicture(picture);
    }
}

TEST_F(GifReaderTest, SkipsExtensionsAndStrayBytesBeforeTheImage) {
    const Pixels image = noisePixels(6 * 3, 4, 7);
    const GifBytes data = test::lzwEncode(image, 2);
    const GifBytes gce = {0x05, 0x2C, 0x00, 0x2C};  // packed byte, delay 0x002C, transparent index 0x2C
    struct Case {
        const char* name;
        std::vector<GifBytes> before;  // pieces between the global table and the ","
    };
    const Case cases[] = {
        {"nothing", {}},
        {"graphic control with 0x2C in its data", {GifWriter().extension(0xF9, {gce}).bytes()}},
        {"comment of several sub-blocks",
         {GifWriter().extension(0xFE, {GifBytes(255, ','), GifBytes(1, ','), GifBytes(40, '!')}).bytes()}},
        {"application extension then graphic control",
         {GifWriter()
              .extension(0xFF,
                         {GifBytes{'A', 'P', 'P', 'X', '1', '.', '0', '0', ',', ',', ','}, GifBytes{0x01, 0x2C, 0x00}})
              .bytes(),
          GifWriter().extension(0xF9, {gce}).bytes()}},
        {"extension without sub-blocks", {GifWriter().extension(0x01, {}).bytes()}},
        {"stray bytes", {GifBytes{0x00, 0x3B, 0x21 - 1, 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifWriter w;
        w.header(6, 3, 4).colours(test::gifTestTable(4));
        for (const GifBytes& piece : c.before) w.raw(piece);
        w.descriptor(0, 0, 6, 3).imageData(2, data).trailer();
        Picture* picture = read(w.bytes());
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(6, 3, image, 252)));
        freePicture(picture);
    }
}

TEST_F(GifReaderTest, PictureTakesTheDescriptorsSizeNotTheScreens) {
    GifPicture p = smallPicture(7, 5, 8);
    p.screenWidth = 320;
    p.screenHeight = 200;
    p.left = 100;
    p.top = 50;
    Picture* picture = read(test::gifFile(p));
    ASSERT_NE(picture, nullptr);
    // picturesMatch also checks the origin (0, 0).
    EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(7, 5, p.pixels, 248)));
    freePicture(picture);
}

// ---------------------------------------------------------------------------
// Colour tables and the palette offset

TEST_F(GifReaderTest, ColourTableGoesToTheTopOfTheDefaultPalette) {
    for (std::size_t entries : {2u, 4u, 16u, 128u, 256u}) {
        SCOPED_TRACE(entries);
        GifPicture p = smallPicture(9, 4, entries, static_cast<std::uint32_t>(entries));
        const std::uint8_t offset = static_cast<std::uint8_t>(256 - entries);
        Picture* picture = read(test::gifFile(p));
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(9, 4, p.pixels, offset)));
        EXPECT_EQ(test::paletteBytes(*picture), expectedPalette(entries));
        EXPECT_EQ(paletteOffset, offset);
        freePicture(picture);
    }
}

TEST_F(GifReaderTest, SixteenColoursStorePixelThreeAs243) {
    GifPicture p;
    p.width = 4;
    p.height = 1;
    p.pixels = {3, 0, 15, 3};
    p.globalTable = test::gifTestTable(16);
    Picture* picture = read(test::gifFile(p));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(imageRow(*picture, 0), (Pixels{243, 240, 255, 243}));
    const std::vector<std::uint8_t> palette = test::paletteBytes(*picture);
    std::vector<std::uint8_t> defaults(768);
    defaultPalette(defaults.data());
    ASSERT_EQ(palette.size(), 769u);
    EXPECT_TRUE(std::equal(defaults.begin(), defaults.begin() + 240 * 3, palette.begin() + 1));
    // Entry 243 = table entry 3 = (3, 252, 122) >> 2.
    EXPECT_EQ(palette[1 + 3 * 243], 0);
    EXPECT_EQ(palette[2 + 3 * 243], 63);
    EXPECT_EQ(palette[3 + 3 * 243], 30);
    freePicture(picture);
}

TEST_F(GifReaderTest, TwoHundredFiftySixColoursKeepPixelsAndEveryEntry) {
    GifPicture p;
    p.width = 16;
    p.height = 16;
    for (unsigned i = 0; i < 256; ++i) p.pixels.push_back(static_cast<std::uint8_t>(255 - i));
    p.globalTable.resize(256);
    for (unsigned i = 0; i < 256; ++i)
        p.globalTable[i] =
            Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i ^ 0xFF), static_cast<std::uint8_t>(i * 3)};
    Picture* picture = read(test::gifFile(p));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(16, 16, p.pixels, 0)));
    const std::vector<std::uint8_t> palette = test::paletteBytes(*picture);
    ASSERT_EQ(palette.size(), 769u);
    EXPECT_EQ(palette[0], kPalette256);
    for (unsigned i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[1 + 3 * i], i >> 2);
        EXPECT_EQ(palette[2 + 3 * i], (i ^ 0xFF) >> 2);
        EXPECT_EQ(palette[3 + 3 * i], static_cast<std::uint8_t>(i * 3) >> 2);
    }
    freePicture(picture);
}

TEST_F(GifReaderTest, LocalTableReplacesTheGlobalOne) {
    const MemoryState before = memoryState();
    GifPicture p = smallPicture(6, 6, 4);
    p.globalTable = test::gifTestTable(256);
    p.localTable = test::gifTestTable(4);
    Picture* picture = read(test::gifFile(p));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(paletteOffset, 252);
    EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(6, 6, p.pixels, 252)));
    EXPECT_EQ(test::paletteBytes(*picture), expectedPalette(4));
    freePicture(picture);
    EXPECT_EQ(memoryState(), before) << "the global table's block was kept";
}

TEST_F(GifReaderTest, FileWithoutColourTableUsesTheOffsetLeftByTheLastTable) {
    GifPicture bare;
    bare.width = 3;
    bare.height = 2;
    bare.pixels = {0, 1, 2, 3, 4, 5};
    bare.minCodeSize = 3;

    // At the start of a run the offset is 0.
    Picture* first = read(test::gifFile(bare));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->palette, 0);
    EXPECT_TRUE(test::picturesMatch(*first, expectedPicture(3, 2, bare.pixels, 0)));
    freePicture(first);

    // After a 16-colour file, a file without a table is stored at 240 up.
    Picture* sixteen = read(test::gifFile(smallPicture(2, 2, 16)));
    ASSERT_NE(sixteen, nullptr);
    freePicture(sixteen);
    Picture* after = read(test::gifFile(bare));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->palette, 0);
    EXPECT_TRUE(test::picturesMatch(*after, expectedPicture(3, 2, bare.pixels, 240)));
    freePicture(after);

    // A table whose read fails still sets the offset; a reset clears it.
    GifBytes truncated = GifWriter().header(2, 2, 8).bytes();
    truncated.insert(truncated.end(), 10, 0x40);
    EXPECT_EQ(read(truncated), nullptr);
    EXPECT_EQ(paletteOffset, 248);
    resetGifReader();
    EXPECT_EQ(paletteOffset, 0);
}

TEST_F(GifReaderTest, ReadColourTableReleasesTheBlockItIsGiven) {
    const std::uint16_t freeAtStart = nearFreeSpace();
    NearPtr old = nearAllocOrDie(769);
    scratch_.write("table", GifBytes(3 * 32, 0x83));
    const FileHandle handle = openFile("table", "rb");
    ASSERT_NE(handle, 0);
    NearPtr fresh = readGifColourTable(4, handle, old);
    closeFile(handle);
    EXPECT_EQ(old, 0);
    ASSERT_NE(fresh, 0);
    EXPECT_EQ(paletteOffset, 224);
    const std::uint8_t* bytes = nearBytes(fresh);
    EXPECT_EQ(bytes[0], kPalette256);
    for (int i = 1 + 3 * 224; i < 769; ++i) ASSERT_EQ(bytes[i], 0x83 >> 2) << "byte " << i;
    nearRelease(fresh);
    EXPECT_EQ(nearFreeSpace(), freeAtStart);
}

// ---------------------------------------------------------------------------
// Placement of the rows

TEST_F(GifReaderTest, InterlacedRowsArriveInPassOrder) {
    struct Case {
        std::uint16_t height;
        std::vector<unsigned> order;  // image row of each row in the file
    };
    const Case cases[] = {
        {8, {0, 4, 2, 6, 1, 3, 5, 7}},        {3, {0, 2, 1}}, {1, {0}}, {2, {0, 1}}, {5, {0, 4, 2, 1, 3}},
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // File row k holds the value k in every pixel.
        Pixels stream;
        for (unsigned k = 0; k < c.height; ++k) stream.insert(stream.end(), 5, static_cast<std::uint8_t>(k));
        GifWriter w;
        w.header(5, c.height, 16).colours(test::gifTestTable(16));
        w.descriptor(0, 0, 5, c.height, 0, true).imageData(4, test::lzwEncode(stream, 4)).trailer();
        Picture* picture = read(w.bytes());
        ASSERT_NE(picture, nullptr);
        for (unsigned k = 0; k < c.height; ++k)
            EXPECT_EQ(imageRow(*picture, c.order[k]), Pixels(5, static_cast<std::uint8_t>(240 + k)))
                << "file row " << k;
        freePicture(picture);
    }
}

TEST_F(GifReaderTest, InterlacedAndPlainImagesOfManyHeightsRoundTrip) {
    for (std::uint16_t height = 1; height <= 33; ++height) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(height) + (interlaced ? " interlaced" : " plain"));
            GifPicture p = smallPicture(3, height, 256, height);
            p.interlaced = interlaced;
            Picture* picture = read(test::gifFile(p));
            ASSERT_NE(picture, nullptr);
            EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(3, height, p.pixels, 0)));
            freePicture(picture);
        }
    }
}

TEST_F(GifReaderTest, PixelsBeyondTheImageAreDropped) {
    fillFreeFarMemory(0xA5);
    const Pixels image = noisePixels(9, 4, 3);
    Pixels stream = image;
    const Pixels extra = noisePixels(500, 4, 4);
    stream.insert(stream.end(), extra.begin(), extra.end());
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        GifWriter w;
        w.header(3, 3, 4).colours(test::gifTestTable(4));
        w.descriptor(0, 0, 3, 3, 0, interlaced).imageData(2, test::lzwEncode(stream, 2)).trailer();
        Picture* picture = read(w.bytes());
        ASSERT_NE(picture, nullptr);
        // The file's rows in file order are image rows in pass order.
        const std::vector<std::uint16_t> rows = test::gifRowOrder(3, interlaced);
        for (unsigned k = 0; k < 3; ++k) {
            Pixels want(image.begin() + 3 * k, image.begin() + 3 * k + 3);
            for (auto& v : want) v = static_cast<std::uint8_t>(v + 252);
            EXPECT_EQ(imageRow(*picture, rows[k]), want);
        }
        // The 7 bytes after the 9-byte plane, inside the block, stay as they were.
        const std::uint8_t* block = farBytes(picture->pixels);
        for (int i = 9; i < 16; ++i) EXPECT_EQ(block[i], 0xA5) << "padding byte " << i;
        freePicture(picture);
    }
}

// ---------------------------------------------------------------------------
// The LZW data

TEST_F(GifReaderTest, MinimumCodeSizeOutsideTwoToNineIsInvalid) {
    struct Case {
        std::uint8_t minimum;
        bool valid;
    };
    const Case cases[] = {{0, false}, {1, false},  {2, true},   {5, true},   {8, true},
                          {9, true},  {10, false}, {12, false}, {255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.minimum));
        const MemoryState before = memoryState();
        // A stream that is valid for any size: clear, literal 1, end, each
        // with the size's width (codes for sizes above 9 just fill bits).
        const unsigned clear = c.minimum < 16 ? 1u << c.minimum : 0;
        const std::uint8_t bits = static_cast<std::uint8_t>(c.minimum < 12 ? c.minimum + 1 : 12);
        GifWriter w;
        w.header(1, 1, 4).colours(test::gifTestTable(4)).descriptor(0, 0, 1, 1);
        w.imageData(c.minimum, test::packSizedCodes({{static_cast<std::uint16_t>(clear), bits},
                                                     {1, bits},
                                                     {static_cast<std::uint16_t>(clear + 1), bits}}))
            .trailer();
        Picture* picture = read(w.bytes());
        if (c.valid) {
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(imageRow(*picture, 0), Pixels{253});
            freePicture(picture);
        } else {
            EXPECT_EQ(picture, nullptr);
            EXPECT_EQ(loadError, kLoadInvalid);
        }
        EXPECT_EQ(memoryState(), before);
    }
}

TEST_F(GifReaderTest, NineBitCodesKeepTheirLowEightBits) {
    // Literals 0x1FF and 0x105 with a minimum code size of 9.
    GifWriter w;
    w.header(3, 1, 256).colours(test::gifTestTable(256)).descriptor(0, 0, 3, 1);
    w.imageData(9, test::packCodes({512, 0x1FF, 0x105, 0x0AA, 513}, 9)).trailer();
    Picture* picture = read(w.bytes());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(imageRow(*picture, 0), (Pixels{0xFF, 0x05, 0xAA}));
    freePicture(picture);
}

// Long streams: the code size grows to 12 bits, the table fills, and the
// encoder either clears it or goes on with the full table.
TEST_F(GifReaderTest, LongStreamsRoundTrip) {
    struct Case {
        const char* name;
        std::uint16_t width, height;
        unsigned values;
        std::uint8_t minimum;
        bool blocky;
        LzwOptions lzw;
        std::size_t subBlock;
    };
    const LzwOptions clears{};
    const LzwOptions deferred{true, true, false};
    const Case cases[] = {
        {"noise, 256 colours, clears", 200, 150, 256, 8, false, clears, 255},
        {"noise, 4 colours from 3 bits to 12", 300, 200, 4, 2, false, clears, 255},
        {"blocky, 16 colours", 320, 480, 16, 4, true, clears, 255},
        {"noise, full table kept", 160, 160, 256, 8, false, deferred, 255},
        {"blocky, 16 colours, full table kept", 320, 480, 16, 4, true, deferred, 255},
        {"9-bit literals", 120, 100, 256, 9, false, clears, 255},
        {"sub-blocks of 1 byte", 100, 90, 256, 8, false, clears, 1},
        {"sub-blocks of 2 bytes", 160, 120, 16, 4, false, clears, 2},
        {"sub-blocks of 3 bytes", 160, 120, 16, 4, false, clears, 3},
        {"sub-blocks that end at the window's end", 160, 120, 256, 8, false, clears, 128},
        {"sub-blocks of 200 bytes", 160, 120, 256, 8, false, clears, 200},
        // Dozens of refills, each with the codes cut at another bit.
        {"noise, 640 x 400", 640, 400, 256, 8, false, clears, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t count = std::size_t{c.width} * c.height;
        const Pixels image = c.blocky ? blockyPixels(count, c.values, c.width) : noisePixels(count, c.values, c.width);
        const std::size_t entries = c.values < 2 ? 2 : c.values;
        GifWriter w;
        w.header(c.width, c.height, entries).colours(test::gifTestTable(entries));
        w.descriptor(0, 0, c.width, c.height)
            .imageData(c.minimum, test::lzwEncode(image, c.minimum, c.lzw), c.subBlock);
        w.trailer();
        const std::vector<std::uint16_t> codes = test::lzwCodes(image, c.minimum, c.lzw);
        ASSERT_GT(codes.size(), 4096u) << "too short to fill the table";
        ASSERT_GT(test::lzwEncode(image, c.minimum, c.lzw).size(), std::size_t{kLzwInputBytes})
            << "too short to refill";
        Picture* picture = read(w.bytes());
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(c.width, c.height, image,
                                                                  static_cast<std::uint8_t>(256 - entries))));
        freePicture(picture);
    }
}

TEST_F(GifReaderTest, CodeSizeGrowsWhenTheNextFreeCodeReachesThePowerOfTwo) {
    // Minimum size 2: 4 clear, 5 end, entries from 6. Codes are 3 bits wide
    // until entry 7 is made, then 4 bits; a decoder that widens one code
    // early or late reads every later code wrong.
    GifWriter w;
    w.header(13, 1, 4).colours(test::gifTestTable(4)).descriptor(0, 0, 13, 1);
    w.imageData(2, test::packSizedCodes({
                       {4, 3},   // clear
                       {1, 3},   // 1
                       {2, 3},   // 2         entry 6 = 1 2
                       {6, 3},   // 1 2       entry 7 = 2 1, next free 8: 4 bits
                       {7, 4},   // 2 1       entry 8 = 1 2 2
                       {8, 4},   // 1 2 2     entry 9 = 2 1 1
                       {10, 4},  // not yet made: 1 2 2 + 1, entry 10
                       {5, 4},   // end
                   }))
        .trailer();
    Picture* picture = read(w.bytes());
    ASSERT_NE(picture, nullptr);
    Pixels want;
    for (int v : {1, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2, 1}) want.push_back(static_cast<std::uint8_t>(252 + v));
    EXPECT_EQ(imageRow(*picture, 0), want);
    freePicture(picture);
}

// Each extra clear code in front shifts every later code by one bit, so
// across the variants codes start at every bit offset where the window is
// refilled, and streams without an end code stop at every bit of their last
// byte. Far memory is filled with 0xFF first: a decoder that took bits from
// beyond the data would read codes that are not in the table.
TEST_F(GifReaderTest, CodesThatCrossTheWindowsEndAtAnyBit) {
    const Pixels image = noisePixels(200 * 150, 256, 5);
    for (unsigned extraClears = 0; extraClears < 8; ++extraClears) {
        for (std::uint8_t minimum : {2, 8}) {
            for (bool endCode : {true, false}) {
                SCOPED_TRACE(std::to_string(extraClears) + " extra clears, minimum " + std::to_string(minimum) +
                             (endCode ? "" : ", no end code"));
                ASSERT_TRUE(resetProgramState());
                fillFreeFarMemory(0xFF);
                const unsigned values = 1u << minimum;
                Pixels pixels = image;
                for (auto& v : pixels) v = static_cast<std::uint8_t>(v % values);
                std::vector<std::uint16_t> codes(extraClears, static_cast<std::uint16_t>(values));
                const std::vector<std::uint16_t> body = test::lzwCodes(pixels, minimum, {true, endCode, true});
                codes.insert(codes.end(), body.begin(), body.end());
                GifWriter w;
                w.header(200, 150, values).colours(test::gifTestTable(values)).descriptor(0, 0, 200, 150);
                w.imageData(minimum, test::packCodes(codes, minimum)).trailer();
                Picture* picture = read(w.bytes());
                ASSERT_NE(picture, nullptr);
                EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(200, 150, pixels,
                                                                          static_cast<std::uint8_t>(256 - values))));
                freePicture(picture);
            }
        }
    }
}

// A table filled to its last entry without a clear: entry 4,095 is made and
// can be used, the width stays 12 bits, and a clear brings it back to 9.
TEST_F(GifReaderTest, FullTableKeepsItsLastEntryAndTwelveBitCodes) {
    const unsigned entries = kLzwTableSize - 258;  // 256 literals, clear, end
    Pixels literals = noisePixels(entries + 1, 256, 99);
    literals[entries - 1] = 0x11;  // the last entry is 11 22
    literals[entries] = 0x22;
    std::vector<std::uint16_t> codes = {256};
    for (std::uint8_t v : literals) codes.push_back(v);
    codes.push_back(4095);  // 11 22
    codes.push_back(0x33);  // a literal at 12 bits; the table stays full
    codes.push_back(256);   // clear: back to 9 bits
    codes.push_back(0x44);
    codes.push_back(257);
    const GifBytes data = test::packCodes(codes, 8);
    // The widths: 9 bits up to entry 511, then 10, 11 and 12.
    const std::size_t bits = 9 * 256 + 10 * 512 + 11 * 1024 + 12 * (codes.size() - 3 - 256 - 512 - 1024) + 9 * 3;
    ASSERT_EQ(data.size(), (bits + 7) / 8);

    Pixels image = literals;
    image.insert(image.end(), {0x11, 0x22, 0x33, 0x44});
    const std::uint16_t width = static_cast<std::uint16_t>(image.size());
    GifWriter w;
    w.header(width, 1, 256).colours(test::gifTestTable(256)).descriptor(0, 0, width, 1);
    w.imageData(8, data).trailer();
    Picture* picture = read(w.bytes());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(imageRow(*picture, 0), image);
    freePicture(picture);
}

// Hand-made streams for a 4 x 3 image with 8 colours (offset 248) and a
// minimum code size of 2. Far memory is filled with 0xFF first, so pixels
// that are never written show, and so would input bytes that the file
// never supplied: all-ones codes are not in the table.
TEST_F(GifReaderTest, DamagedAndUnusualCodeStreams) {
    constexpr std::uint8_t U = 0xFF;  // untouched
    struct Case {
        const char* name;
        std::vector<std::uint16_t> codes;  // packed at the decoder's widths
        bool valid;
        Pixels image;  // rows top first, as stored
    };
    const Pixels full = {249, 250, 251, 248, 249, 250, 251, 248, 249, 250, 251, 248};
    const std::vector<std::uint16_t> fullCodes = {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0};
    auto with = [](std::vector<std::uint16_t> head, const std::vector<std::uint16_t>& body,
                   std::vector<std::uint16_t> tail) {
        head.insert(head.end(), body.begin(), body.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"plain", with({4}, fullCodes, {5}), true, full},
        {"first code is not a clear code", with({}, fullCodes, {5}), true, full},
        {"clears in a row, and one in the middle", with({4, 4, 4}, fullCodes, {4, 5}), true, full},
        {"stops early: unreached pixels keep their bytes",
         {4, 1, 2, 3, 0, 1, 5},
         true,
         {249, 250, 251, 248, 249, U, U, U, U, U, U, U}},
        {"clear then end: nothing written", {4, 5}, true, Pixels(12, U)},
        {"no end code, every pixel written", with({4}, fullCodes, {}), true, full},
        {"no end code, more pixels than the image", with(with({4}, fullCodes, {}), fullCodes, {}), true, full},
        {"no end code before the image is complete", {4, 1, 2, 3}, false, {}},
        {"code above the next free one", {4, 1, 7, 5}, false, {}},
        {"not-yet-made code right after a clear", {4, 6, 5}, false, {}},
        {"table code as the very first code", {6, 1, 5}, false, {}},
        {"end code then more sub-blocks of junk", with({4}, fullCodes, {5, 7, 7, 7, 7}), true, full},
        {"clear and literals after the image is complete", with({4}, fullCodes, {4, 1, 2, 4, 3, 5}), true, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(resetProgramState());
        fillFreeFarMemory(U);
        const MemoryState before = memoryState();
        GifWriter w;
        w.header(4, 3, 8).colours(test::gifTestTable(8)).descriptor(0, 0, 4, 3);
        w.imageData(2, test::packCodes(c.codes, 2)).trailer();
        Picture* picture = read(w.bytes());
        if (!c.valid) {
            EXPECT_EQ(picture, nullptr);
            EXPECT_EQ(loadError, kLoadInvalid);
        } else {
            ASSERT_NE(picture, nullptr);
            for (unsigned r = 0; r < 3; ++r)
                EXPECT_EQ(imageRow(*picture, r), Pixels(c.image.begin() + 4 * r, c.image.begin() + 4 * r + 4))
                    << "image row " << r;
            freePicture(picture);
        }
        EXPECT_EQ(memoryState(), before);
    }
}

// Files that cannot be read soundly: no picture, loadError 1, and every
// block the reader took is released.
TEST_F(GifReaderTest, DamagedFilesAreInvalid) {
    const std::vector<Rgb> table = test::gifTestTable(4);
    const GifBytes data = test::lzwEncode(Pixels(6, 1), 2);
    auto valid = [&](std::uint16_t width, std::uint16_t height) {
        GifWriter w;
        w.header(width, height, 4).colours(table).descriptor(0, 0, width, height);
        return w.imageData(2, test::lzwEncode(Pixels(std::size_t{width} * height, 1), 2)).trailer().bytes();
    };
    const GifBytes good = valid(3, 2);
    const std::size_t headerEnd = 13, tableEnd = 13 + 12, descriptorEnd = tableEnd + 10;
    auto cut = [&](std::size_t n) { return GifBytes(good.begin(), good.begin() + static_cast<long>(n)); };
    struct Case {
        const char* name;
        GifBytes file;
    };
    const Case cases[] = {
        {"two bytes", {'G', 'I'}},
        {"short header", cut(10)},
        {"not GIF",
         [&] {
             GifBytes b = good;
             b[2] = 'X';
             return b;
         }()},
        {"inside the global table", cut(headerEnd + 5)},
        {"no image: header, table, trailer", GifWriter().header(3, 2, 4).colours(table).trailer().bytes()},
        {"inside an extension's sub-block",
         [&] {
             GifBytes b = GifWriter().header(3, 2, 4).colours(table).bytes();
             b.insert(b.end(), {0x21, 0xFE, 10, 'a', 'b', 'c'});
             return b;
         }()},
        {"extension without its zero length",
         [&] {
             GifBytes b = GifWriter().header(3, 2, 4).colours(table).bytes();
             b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0});
             return b;
         }()},
        {"inside the image descriptor", cut(tableEnd + 6)},
        {"inside the local table",
         [&] {
             GifBytes b = GifWriter().header(3, 2, 0).descriptor(0, 0, 3, 2, 16).bytes();
             b.insert(b.end(), 20, 0x11);
             return b;
         }()},
        {"no minimum code size", cut(descriptorEnd)},
        {"inside a data sub-block", cut(descriptorEnd + 3)},
        {"sub-blocks end without the zero length", cut(good.size() - 2)},
        {"width 0",
         GifWriter().header(3, 2, 4).colours(table).descriptor(0, 0, 0, 2).imageData(2, data).trailer().bytes()},
        {"height 0",
         GifWriter().header(3, 2, 4).colours(table).descriptor(0, 0, 3, 0).imageData(2, data).trailer().bytes()},
        {"rows longer than 8,191 bytes",
         GifWriter().header(3, 2, 4).colours(table).descriptor(0, 0, 8192, 1).imageData(2, data).trailer().bytes()},
        {"a block of 65,536 paragraphs or more",
         GifWriter().header(3, 2, 4).colours(table).descriptor(0, 0, 8000, 200).imageData(2, data).trailer().bytes()},
    };
    ASSERT_NE(read(good), nullptr) << "the uncut file must be valid";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(resetProgramState());
        const MemoryState before = memoryState();
        EXPECT_EQ(read(c.file), nullptr);
        EXPECT_EQ(loadError, kLoadInvalid);
        EXPECT_EQ(memoryState(), before);
    }
}

// A file cut anywhere before the zero-length sub-block lacks bytes that the
// sub-block reads need before the end code can be read: invalid. Cut after
// it, the picture is complete, and the reader leaves the file right after
// the image data.
TEST_F(GifReaderTest, FileCutShortOfTheImageDataIsInvalid) {
    struct Case {
        const char* name;
        std::uint16_t width, height;
        std::size_t subBlock;
        std::size_t step;  // every step-th cut
    };
    const Case cases[] = {
        {"one window", 30, 20, 255, 1},
        {"small sub-blocks", 30, 20, 7, 1},
        {"several windows", 200, 120, 255, 13},
        {"sub-blocks that end at the window's end", 200, 120, 128, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels image = noisePixels(std::size_t{c.width} * c.height, 256, c.width);
        GifWriter w;
        w.header(c.width, c.height, 256).colours(test::gifTestTable(256)).descriptor(0, 0, c.width, c.height);
        w.imageData(8, test::lzwEncode(image, 8), c.subBlock).trailer();
        const GifBytes file = w.bytes();
        const std::size_t terminator = file.size() - 2;  // the zero length, then ";"
        const std::size_t dataStart = 13 + 768 + 10;
        const MemoryState before = memoryState();
        std::vector<std::size_t> cuts;
        for (std::size_t n = dataStart; n <= file.size(); n += c.step) cuts.push_back(n);
        for (std::size_t n : {terminator - 1, terminator, terminator + 1, file.size()}) cuts.push_back(n);
        for (std::size_t n : cuts) {
            scratch_.write("cut.gif", GifBytes(file.begin(), file.begin() + static_cast<long>(n)));
            const FileHandle handle = openFile("cut.gif", "rb");
            ASSERT_NE(handle, 0);
            Picture* picture = readGif(handle);
            const std::int32_t position = seekFile(handle, 0, SeekOrigin::Current);
            closeFile(handle);
            if (n <= terminator) {
                EXPECT_EQ(picture, nullptr) << "cut to " << n << " bytes";
                EXPECT_EQ(loadError, kLoadInvalid);
            } else {
                ASSERT_NE(picture, nullptr) << "cut to " << n << " bytes";
                EXPECT_TRUE(test::picturesMatch(*picture, expectedPicture(c.width, c.height, image, 0)));
                EXPECT_EQ(position, static_cast<std::int32_t>(terminator + 1));
                freePicture(picture);
            }
        }
        EXPECT_EQ(memoryState(), before);
    }
}

// Data that stops in the middle of a row: the pixels after the last one
// decoded, and every later row, keep the bytes the block held. Stopping at
// every pixel of a wide row covers strings of every length at every place.
TEST_F(GifReaderTest, DataThatStopsEarlyLeavesEveryUnreachedPixel) {
    constexpr std::uint16_t kWidth = 48, kHeight = 3;
    const Pixels noisy = noisePixels(std::size_t{kWidth} * kHeight, 4, 21);
    const Pixels blocky = blockyPixels(std::size_t{kWidth} * kHeight, 4, 22);
    for (const Pixels* image : {&noisy, &blocky}) {
        for (std::size_t reached = 1; reached < std::size_t{kWidth} * 2; ++reached) {
            SCOPED_TRACE(std::string(image == &noisy ? "noise, " : "runs, ") + std::to_string(reached) + " pixels");
            ASSERT_TRUE(resetProgramState());
            fillFreeFarMemory(0xEE);
            const Pixels head(image->begin(), image->begin() + static_cast<long>(reached));
            GifWriter w;
            w.header(kWidth, kHeight, 4).colours(test::gifTestTable(4)).descriptor(0, 0, kWidth, kHeight);
            w.imageData(2, test::lzwEncode(head, 2)).trailer();
            Picture* picture = read(w.bytes());
            ASSERT_NE(picture, nullptr);
            Pixels want(std::size_t{kWidth} * kHeight, 0xEE);
            for (std::size_t i = 0; i < reached; ++i) want[i] = static_cast<std::uint8_t>(head[i] + 252);
            for (unsigned r = 0; r < kHeight; ++r)
                ASSERT_EQ(imageRow(*picture, r), Pixels(want.begin() + kWidth * r, want.begin() + kWidth * (r + 1)))
                    << "image row " << r;
            freePicture(picture);
        }
    }
}

// The work area is one far block of 24,632 bytes (1,540 paragraphs): with
// one paragraph less left after the picture the reader fails with
// loadError 3 and releases the picture and its palette.
TEST_F(GifReaderTest, WorkAreaThatCannotBeHadIsLoadErrorThree) {
    constexpr unsigned kSmallMachine = 0x3000;
    ASSERT_TRUE(resetProgramState(kSmallMachine));
    const std::uint16_t largest = memoryState().farLargest;
    ASSERT_GT(largest, 2000);
    struct Case {
        std::uint16_t pictureParagraphs;
        std::uint16_t result;
    };
    // A picture of width 16 takes one paragraph per row; the rest of the
    // free block, less its header paragraph, is what the work area gets.
    const Case cases[] = {{static_cast<std::uint16_t>(largest - 1 - 1540), kLoadOk},
                          {static_cast<std::uint16_t>(largest - 1 - 1539), kLoadNoMemory}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictureParagraphs);
        ASSERT_TRUE(resetProgramState(kSmallMachine));
        const MemoryState before = memoryState();
        GifWriter w;
        w.header(16, c.pictureParagraphs, 4).colours(test::gifTestTable(4));
        w.descriptor(0, 0, 16, c.pictureParagraphs).imageData(2, test::packCodes({4, 1, 5}, 2)).trailer();
        Picture* picture = read(w.bytes());
        EXPECT_EQ(loadError, c.result);
        if (c.result == kLoadOk) {
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(imageRow(*picture, 0)[0], 253);
            freePicture(picture);
        } else {
            EXPECT_EQ(picture, nullptr);
        }
        EXPECT_EQ(memoryState(), before);
    }
}

}  // namespace
}  // namespace flipr

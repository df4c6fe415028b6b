// The browser build's GIF reader: every image of a file with its position,
// colour numbers (interlacing undone), table and control settings, for the
// streams encoders write (every code size, deferred clears, tiny
// sub-blocks), and every kind of damage refused by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prepare/gif_reader.h"
#include "tests/support/gif_file.h"

namespace flipr::prepare {
namespace {

using test::GifBytes;
using test::GifPicture;
using test::GifWriter;

// A pixel pattern over `entries` colours that repeats and varies, so the
// table fills and strings run long.
std::vector<std::uint8_t> pattern(std::size_t count, unsigned entries, unsigned seed) {
    std::vector<std::uint8_t> pixels(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        pixels[i] = static_cast<std::uint8_t>((i / 7 + ((state >> 16) % 3 == 0 ? (state >> 20) : 0)) % entries);
    }
    return pixels;
}

std::vector<std::uint8_t> tableBytes(const std::vector<test::Rgb>& table) {
    std::vector<std::uint8_t> bytes;
    for (const test::Rgb& c : table) bytes.insert(bytes.end(), {c.r, c.g, c.b});
    return bytes;
}

TEST(GifReader, ReadsWhatEncodersWrite) {
    struct Case {
        const char* what;
        std::uint16_t width, height;
        unsigned entries;
        bool interlaced, global, deferredClear;
        std::uint8_t minCodeSize;
        std::size_t subBlock;
    };
    const Case cases[] = {
        {"2 colours, code size 2", 17, 5, 2, false, true, false, 0, 255},
        {"16 colours, interlaced, 9 rows", 13, 9, 16, true, true, false, 0, 255},
        {"interlaced, 1 row", 40, 1, 4, true, true, false, 0, 255},
        {"interlaced, 2 rows", 3, 2, 4, true, false, false, 0, 255},
        {"interlaced, 5 rows", 7, 5, 8, true, true, false, 0, 255},
        {"local table", 21, 11, 64, false, false, false, 0, 255},
        {"256 colours, the table full many times", 300, 200, 256, false, true, false, 8, 255},
        {"deferred clear: the full table kept", 300, 200, 256, false, true, true, 8, 255},
        {"deferred clear, 4 colours", 250, 250, 4, false, true, true, 2, 255},
        {"sub-blocks of 1 byte", 31, 17, 32, true, true, false, 0, 1},
        {"code size 8 for 2 colours", 9, 9, 2, false, true, false, 8, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GifPicture p;
        p.width = c.width;
        p.height = c.height;
        p.pixels = pattern(std::size_t{c.width} * c.height, c.entries, c.width);
        const auto table = test::gifTestTable(std::max(2u, c.entries));
        (c.global ? p.globalTable : p.localTable) = table;
        p.interlaced = c.interlaced;
        p.minCodeSize = c.minCodeSize;
        p.lzw.clearWhenFull = !c.deferredClear;
        p.subBlockBytes = c.subBlock;
        const GifBytes file = test::gifFile(p);
        GifReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(file.data(), file.size(), error)) << error;
        EXPECT_EQ(reader.screenWidth(), c.width);
        EXPECT_EQ(reader.screenHeight(), c.height);
        GifImageData image;
        ASSERT_TRUE(reader.next(image, error)) << error;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.pixels, p.pixels);
        EXPECT_EQ(image.table, tableBytes(table));
        EXPECT_EQ(image.transparent, -1);
        EXPECT_FALSE(reader.next(image, error));
        EXPECT_EQ(error, "");
    }
}

// Several images: positions, the control block applying to the one image
// after it, local tables beside the global one, a file without its trailer.
TEST(GifReader, ImagesKeepTheirOwnSettings) {
    const auto global = test::gifTestTable(4), local = test::gifTestTable(8);
    const std::vector<std::uint8_t> first = {0, 1, 2, 3, 3, 2}, second = {7, 6, 5, 4};
    GifWriter w;
    w.header(5, 4, 4).colours(global);
    w.extension(0xFE, {{'h', 'i'}});
    w.extension(0xF9, {{0x09, 10, 0, 2}});  // disposal 2, transparent 2
    w.descriptor(1, 1, 3, 2).imageData(2, test::lzwEncode(first, 2));
    w.extension(0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}});
    w.descriptor(3, 2, 2, 2, 8).colours(local).imageData(3, test::lzwEncode(second, 3));
    w.extension(0xF9, {{0x0C, 0, 0, 9}});  // disposal 3, no transparency
    w.descriptor(0, 0, 1, 1).imageData(2, test::lzwEncode({1}, 2));
    // No trailer: the file stops after a whole image.
    const GifBytes& file = w.bytes();
    GifReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(file.data(), file.size(), error)) << error;
    GifImageData image;
    ASSERT_TRUE(reader.next(image, error)) << error;
    EXPECT_EQ((std::vector<unsigned>{image.left, image.top, image.width, image.height, image.disposal}),
              (std::vector<unsigned>{1, 1, 3, 2, 2}));
    EXPECT_EQ(image.transparent, 2);
    EXPECT_EQ(image.pixels, first);
    EXPECT_EQ(image.table, tableBytes(global));
    ASSERT_TRUE(reader.next(image, error)) << error;
    EXPECT_EQ((std::vector<unsigned>{image.left, image.top, image.width, image.height, image.disposal}),
              (std::vector<unsigned>{3, 2, 2, 2, 0}));
    EXPECT_EQ(image.transparent, -1);
    EXPECT_EQ(image.pixels, second);
    EXPECT_EQ(image.table, tableBytes(local));
    ASSERT_TRUE(reader.next(image, error)) << error;
    EXPECT_EQ(image.disposal, 3u);
    EXPECT_EQ(image.transparent, -1);
    EXPECT_FALSE(reader.next(image, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(reader.imagesRead(), 3u);
}

// Damage of every kind is an error naming what is wrong, never a guess.
TEST(GifReader, RefusesDamage) {
    const auto table = test::gifTestTable(4);
    const std::vector<std::uint8_t> pixels = {0, 1, 2, 3, 0, 1, 2, 3, 3};
    const auto withData = [&](const GifBytes& data, bool terminate = true) {
        GifWriter w;
        w.header(3, 3, 4).colours(table).descriptor(0, 0, 3, 3).imageData(2, data, 255, terminate);
        return w.trailer().bytes();
    };
    const GifBytes good = withData(test::lzwEncode(pixels, 2));
    GifBytes shortHeader(good.begin(), good.begin() + 10);
    GifBytes cutTable(good.begin(), good.begin() + 16);
    GifBytes cutData(good.begin(), good.end() - 4);
    GifBytes noTable =
        GifWriter().header(3, 3, 0).descriptor(0, 0, 3, 3).imageData(2, test::lzwEncode(pixels, 2)).trailer().bytes();
    GifBytes unknownBlock = GifWriter().header(3, 3, 4).colours(table).raw({0x99}).bytes();
    GifBytes onlyTrailer = GifWriter().header(3, 3, 4).colours(table).trailer().bytes();
    GifBytes codeSize9 = good;
    codeSize9[13 + 12 + 10] = 9;
    // Codes: clear, 0, then 7 (beyond the table), end.
    GifBytes beyond = withData(test::packSizedCodes({{4, 3}, {0, 3}, {7, 3}, {5, 3}}));
    GifBytes earlyEnd = withData(test::packSizedCodes({{4, 3}, {0, 3}, {1, 3}, {5, 3}}));
    GifBytes noBlocks = withData(test::lzwEncode(pixels, 2), false);
    noBlocks.pop_back();  // the trailer too
    struct Case {
        const char* what;
        const GifBytes& file;
        const char* error;
    };
    const Case cases[] = {
        {"header cut short", shortHeader, "not a readable GIF picture (its header is cut short or missing)"},
        {"table cut short", cutTable, "not a readable GIF picture (its colour table is cut short)"},
        {"data cut short", cutData, "damaged GIF picture: image 1's data is cut short"},
        {"no table", noTable, "damaged GIF picture: image 1 has no colour table, and the file none for all"},
        {"unknown block", unknownBlock, "damaged GIF picture: an unknown block"},
        {"no image", onlyTrailer, "the GIF holds no image"},
        {"code size 9", codeSize9, "damaged GIF picture: image 1's data has a code size of 9 (1 to 8)"},
        {"code beyond the table", beyond, "damaged GIF picture: image 1's data holds a code its table does not"},
        {"end before the last pixel", earlyEnd, "damaged GIF picture: image 1's data ends before its last pixel"},
        {"data without its end", noBlocks, "damaged GIF picture: image 1's data is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GifReader reader;
        std::string error;
        GifImageData image;
        const bool opened = reader.open(c.file.data(), c.file.size(), error);
        if (opened) {
            EXPECT_FALSE(reader.next(image, error));
        }
        EXPECT_EQ(error, c.error);
    }
    // Every cut of a good file is refused or ends cleanly, never read past.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        GifReader reader;
        std::string error;
        GifImageData image;
        if (!reader.open(cut.data(), cut.size(), error)) continue;
        while (reader.next(image, error)) {
        }
        // Only the file without its trailer holds a whole image.
        EXPECT_EQ(error.empty(), n == good.size() - 1) << n << " bytes: " << error;
        EXPECT_EQ(reader.imagesRead(), n == good.size() - 1 ? 1u : 0u) << n << " bytes";
    }
}

// Damaged files of every shape (bytes changed anywhere in a file of several
// images with local tables and interlacing) end in an image or an error,
// never a read past the data (the sanitizers watch) or an image of the
// wrong size.
TEST(GifReader, SurvivesChangedBytes) {
    const auto table = test::gifTestTable(16);
    GifWriter w;
    w.header(20, 12, 16).colours(table);
    for (unsigned k = 0; k < 3; ++k) {
        w.extension(0xF9, {{static_cast<std::uint8_t>(0x05 | (k << 2)), 0, 0, 3}});
        w.descriptor(static_cast<std::uint16_t>(k), 1, 14, 9, k == 1 ? 16 : 0, k == 2);
        if (k == 1) w.colours(table);
        w.imageData(4, test::lzwEncode(test::gifStreamOrder(pattern(14 * 9, 16, k), 14, 9, k == 2), 4), 40);
    }
    const GifBytes good = w.trailer().bytes();
    std::uint32_t state = 12345;
    const auto next = [&]() { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int round = 0; round < 3000; ++round) {
        GifBytes file = good;
        const unsigned changes = 1 + next() % 4;
        for (unsigned c = 0; c < changes; ++c) file[next() % file.size()] = static_cast<std::uint8_t>(next());
        if (round % 7 == 0) file.resize(next() % file.size());
        GifReader reader;
        std::string error;
        if (!reader.open(file.data(), file.size(), error)) continue;
        GifImageData image;
        unsigned images = 0;
        while (reader.next(image, error)) {
            ASSERT_EQ(image.pixels.size(), std::size_t{image.width} * image.height);
            ASSERT_GE(image.table.size(), 6u);
            ASSERT_LT(++images, 1000u);
        }
    }
}

}  // namespace
}  // namespace flipr::prepare

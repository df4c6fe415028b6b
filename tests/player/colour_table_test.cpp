// Colour tables: a picture's own at full precision, the defaults by depth.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "player/colour_table.h"
#include "player/picture_run.h"
#include "tests/support/clip_writer.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"

namespace flipr::player {
namespace {

using Bytes = std::vector<std::uint8_t>;

ColourTable tableOf(const test::ScratchDir& dir, const std::string& name, const Bytes& file) {
    dir.write(name, file);
    LoadedPicture picture;
    std::string error;
    EXPECT_TRUE(readPicture(dir.path() + "/" + name, picture, error)) << error;
    return picture.colours;
}

Bytes entry(const ColourTable& table, std::size_t i) {
    return Bytes(table.rgb.begin() + 3 * i, table.rgb.begin() + 3 * i + 3);
}

TEST(ColourTables, GifTableSitsAboveTheDefault) {
    test::ScratchDir dir;
    test::GifPicture gif;
    gif.width = 4;
    gif.height = 1;
    gif.pixels = {0, 1, 2, 3};
    gif.globalTable = test::gifTestTable(16);
    const ColourTable table = tableOf(dir, "a.gif", test::gifFile(gif));
    ASSERT_EQ(table.entries(), 256u);
    // Entry i of the file's table is (i, 255 - i, (37 i + 11) mod 256), all
    // eight bits kept.
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(entry(table, 240 + i), (Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                                static_cast<std::uint8_t>((37 * i + 11) % 256)}));
    EXPECT_EQ(entry(table, 1), entry(defaultColourTable(8), 1));
    EXPECT_EQ(table.source, "GIF table of 16 colours at 240-255");

    // A local table replaces the global one.
    gif.localTable = test::gifTestTable(4);
    std::reverse(gif.localTable.begin(), gif.localTable.end());
    const ColourTable local = tableOf(dir, "b.gif", test::gifFile(gif));
    EXPECT_EQ(entry(local, 252), (Bytes{3, 252, static_cast<std::uint8_t>(37 * 3 + 11)}));
}

TEST(ColourTables, PcxHeaderPaletteAndTrailer) {
    test::ScratchDir dir;
    test::RawPicture sixteen = test::rawPicture(8, 2, 1, 4);
    test::PcxHeader header = test::pcxHeaderFor(sixteen);
    for (std::size_t i = 0; i < 48; ++i) header.colours[i] = static_cast<std::uint8_t>(5 * i + 1);
    const ColourTable fromHeader =
        tableOf(dir, "a.pcx",
                test::pcxBytes(header, test::pcxEncode(test::pcxScanLines(sixteen, header.bytesPerLine))));
    ASSERT_EQ(fromHeader.entries(), 16u);
    EXPECT_EQ(entry(fromHeader, 15), (Bytes{226, 231, 236}));
    EXPECT_EQ(fromHeader.source, "PCX header palette");

    // A header palette left all zero is no table: the usual colours, not
    // sixteen blacks.
    header.colours.fill(0);
    const ColourTable empty =
        tableOf(dir, "c.pcx",
                test::pcxBytes(header, test::pcxEncode(test::pcxScanLines(sixteen, header.bytesPerLine))));
    EXPECT_EQ(empty.rgb, defaultColourTable(4).rgb);
    EXPECT_EQ(empty.source, "PCX header palette empty: default 16-colour set");

    std::array<std::uint8_t, 768> trailer{};
    for (std::size_t i = 0; i < 768; ++i) trailer[i] = static_cast<std::uint8_t>(255 - i % 256);
    const ColourTable fromTrailer = tableOf(dir, "b.pcx", test::pcxFileFor(test::rawPicture(8, 2), 0, trailer));
    ASSERT_EQ(fromTrailer.entries(), 256u);
    EXPECT_EQ(entry(fromTrailer, 0), (Bytes{255, 254, 253}));
    EXPECT_EQ(fromTrailer.source, "PCX 256-colour trailer");
}

TEST(ColourTables, DefaultsByDepth) {
    EXPECT_EQ(defaultColourTable(1).rgb, (Bytes{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(defaultColourTable(2).rgb, (Bytes{0, 0, 0, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0xFF}));
    const ColourTable sixteen = defaultColourTable(4);
    ASSERT_EQ(sixteen.entries(), 16u);
    EXPECT_EQ(entry(sixteen, 1), (Bytes{0, 0, 0xAA}));
    EXPECT_EQ(entry(sixteen, 6), (Bytes{0xAA, 0x55, 0}));
    EXPECT_EQ(entry(sixteen, 15), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(defaultColourTable(8).entries(), 256u);
    EXPECT_EQ(defaultColourTable(24).entries(), 256u);

    test::ScratchDir dir;
    EXPECT_EQ(tableOf(dir, "a.clp", test::clipFile(test::rawPicture(8, 1, 1, 1))).rgb, defaultColourTable(1).rgb);
    // Another picture's table fitted to a deeper layout keeps its entries.
    const ColourTable fitted = fitColourTable(defaultColourTable(1), 4);
    ASSERT_EQ(fitted.entries(), 16u);
    EXPECT_EQ(entry(fitted, 1), (Bytes{255, 255, 255}));
    EXPECT_EQ(entry(fitted, 2), entry(defaultColourTable(4), 2));
}

TEST(ColourTables, DigestTellsTablesApart) {
    EXPECT_EQ(tableDigest(defaultColourTable(4)), tableDigest(defaultColourTable(4)));
    EXPECT_NE(tableDigest(defaultColourTable(4)), tableDigest(defaultColourTable(8)));
    EXPECT_EQ(tableDigest(defaultColourTable(4)).size(), 8u);
}

}  // namespace
}  // namespace flipr::player

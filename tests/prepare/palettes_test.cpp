// The built-in tables against the readers' own, and the text palette files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/palette.h"
#include "player/colour_table.h"
#include "prepare/prepare.h"

namespace flipr::prepare {
namespace {

TEST(BuiltinPalettes, AreTheReadersTables) {
    // The 256 ramp: the readers' 6-bit levels, shown by the display.
    std::uint8_t levels[768];
    defaultPalette(levels);
    const Palette ramp = builtinPalette(BuiltinPalette::Default256);
    ASSERT_EQ(ramp.entries(), 256u);
    for (std::size_t i = 0; i < 768; ++i) {
        EXPECT_EQ(ramp.rgb[i] >> 2, levels[i]) << "byte " << i;
        EXPECT_EQ(displayLevel(ramp.rgb[i]), ramp.rgb[i]) << "byte " << i << " is shown as written";
    }
    EXPECT_EQ(ramp.rgb, player::defaultColourTable(8).rgb);
    EXPECT_EQ(builtinPalette(BuiltinPalette::Ega16).rgb, player::defaultColourTable(4).rgb);
    EXPECT_EQ(builtinPalette(BuiltinPalette::Cga4).rgb, player::defaultColourTable(2).rgb);
}

TEST(BuiltinPalettes, Names) {
    BuiltinPalette which{};
    EXPECT_TRUE(builtinPaletteNamed("ega", which));
    EXPECT_EQ(which, BuiltinPalette::Ega16);
    EXPECT_TRUE(builtinPaletteNamed("cga", which));
    EXPECT_EQ(which, BuiltinPalette::Cga4);
    EXPECT_TRUE(builtinPaletteNamed("default", which));
    EXPECT_EQ(which, BuiltinPalette::Default256);
    EXPECT_FALSE(builtinPaletteNamed("EGA", which));
    EXPECT_FALSE(builtinPaletteNamed("vga", which));
}

TEST(Display, ChannelsAsTheDisplayShowsThem) {
    // The readers keep v >> 2; the player widens w to (w << 2) | (w >> 4).
    EXPECT_EQ(displayLevel(0), 0);
    EXPECT_EQ(displayLevel(3), 0);
    EXPECT_EQ(displayLevel(4), 4);
    EXPECT_EQ(displayLevel(0x55), 0x55);
    EXPECT_EQ(displayLevel(0xAA), 0xAA);
    EXPECT_EQ(displayLevel(0x80), 0x82);
    EXPECT_EQ(displayLevel(0xFC), 0xFF);
    EXPECT_EQ(displayColour(0x123456), packRgb(0x10, 0x34, 0x55));
}

struct TextCase {
    const char* what;
    std::string text;
    bool ok;
    std::vector<std::uint8_t> rgb;  // when ok
    std::string error;              // a part of the message, when not
};

TEST(PaletteText, GimpAndJascFiles) {
    const TextCase cases[] = {
        {"GIMP with name, columns, comments and colour names",
         "GIMP Palette\nName: Test\nColumns: 4\n#\n  0   0   0\tBlack\n255 128  1 Orange red\n\n# end\n",
         true,
         {0, 0, 0, 255, 128, 1},
         ""},
        {"GIMP with CR LF and a byte-order mark", "\xEF\xBB\xBFGIMP Palette\r\n1 2 3\r\n", true, {1, 2, 3}, ""},
        {"GIMP value above 255", "GIMP Palette\n1 2 256\n", false, {}, "line 2"},
        {"GIMP two values", "GIMP Palette\n1 2\n", false, {}, "line 2"},
        {"GIMP no colours", "GIMP Palette\nName: x\n", false, {}, "no colours"},
        {"JASC", "JASC-PAL\r\n0100\r\n2\r\n10 20 30\r\n40 50 60\r\n", true, {10, 20, 30, 40, 50, 60}, ""},
        {"JASC count larger than the colours", "JASC-PAL\n0100\n3\n1 2 3\n", false, {}, "only 1 of the 3"},
        {"JASC count smaller than the colours", "JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n", false, {}, "line 5"},
        {"JASC count 0", "JASC-PAL\n0100\n0\n", false, {}, "1-256"},
        {"JASC count 257", "JASC-PAL\n0100\n257\n", false, {}, "1-256"},
        {"JASC wrong version", "JASC-PAL\n0200\n1\n1 2 3\n", false, {}, "0100"},
        {"JASC name after a colour", "JASC-PAL\n0100\n1\n1 2 3 red\n", false, {}, "line 4"},
        {"neither", "P3\n1 1\n255\n0 0 0\n", false, {}, "not a GIMP or JASC"},
        {"empty", "", false, {}, "empty"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        Palette palette;
        palette.rgb = {9, 9, 9};
        std::string error;
        EXPECT_EQ(parsePaletteText(c.text, palette, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(palette.rgb, c.rgb);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(palette.rgb, (std::vector<std::uint8_t>{9, 9, 9})) << "left as it was";
        }
    }
}

TEST(PaletteText, TheLargestGimpTableAndOneMore) {
    std::string text = "GIMP Palette\n";
    for (int i = 0; i < 256; ++i) text += std::to_string(i) + " 0 " + std::to_string(255 - i) + "\n";
    Palette palette;
    std::string error;
    ASSERT_TRUE(parsePaletteText(text, palette, error)) << error;
    ASSERT_EQ(palette.entries(), 256u);
    EXPECT_EQ(palette.rgb[3 * 200], 200);
    EXPECT_EQ(palette.rgb[3 * 200 + 2], 55);
    EXPECT_FALSE(parsePaletteText(text + "1 1 1\n", palette, error));
    EXPECT_NE(error.find("more than 256"), std::string::npos) << error;
}

}  // namespace
}  // namespace flipr::prepare

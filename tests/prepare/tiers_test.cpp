// The three tiers: which one a run gets, and the table each makes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "prepare/prepare.h"
#include "tests/prepare/frames.h"

namespace flipr::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

ColourCollector collected(const std::vector<RgbFrame>& frames) {
    ColourCollector c;
    for (const RgbFrame& f : frames) collectFrame(c, f);
    return c;
}

PaletteChoice chosen(const std::vector<RgbFrame>& frames, const PaletteOptions& options = {}) {
    PaletteChoice choice;
    std::string error;
    EXPECT_TRUE(choosePalette(collected(frames), options, choice, error)) << error;
    return choice;
}

// Squared error per channel between the frames and their colour numbers'
// entries, both as the display shows them.
double meanSquaredError(const std::vector<RgbFrame>& frames, const PaletteChoice& choice, Dither dither) {
    FrameMapper mapper = startMapping(choice, dither);
    double total = 0;
    std::size_t count = 0;
    for (const RgbFrame& f : frames) {
        Bytes indices;
        std::string error;
        EXPECT_TRUE(mapFrame(mapper, f, indices, error)) << error;
        for (std::size_t i = 0; i < indices.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(displayLevel(f.rgb[3 * i + c])) -
                                 static_cast<double>(displayLevel(choice.palette.rgb[3 * std::size_t{indices[i]} + c]));
                total += d * d;
                ++count;
            }
    }
    return total / static_cast<double>(count);
}

double psnr(double mse) { return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse); }

Bytes entriesOf(const std::vector<std::uint32_t>& colours) {
    Bytes rgb;
    for (std::uint32_t c : colours) {
        rgb.push_back(static_cast<std::uint8_t>(c >> 16));
        rgb.push_back(static_cast<std::uint8_t>(c >> 8));
        rgb.push_back(static_cast<std::uint8_t>(c));
    }
    return rgb;
}

TEST(Tiers, LosslessKeepsEverySourceColourInFirstAppearance) {
    // 0x101010 and 0x111111 look alike on the display, yet stay two colours.
    const std::vector<RgbFrame> frames = {
        test::bandFrame(8, 2, {0xFF0000, 0x101010, 0x00FF00, 0x101010}),
        test::bandFrame(8, 2, {0x111111, 0xFF0000, 0x0000FF, 0x00FF00}),
    };
    const PaletteChoice choice = chosen(frames);
    EXPECT_EQ(choice.tier, Tier::Lossless);
    EXPECT_EQ(choice.palette.rgb, entriesOf({0xFF0000, 0x101010, 0x00FF00, 0x111111, 0x0000FF}));
    FrameMapper mapper = startMapping(choice, Dither::Diffuse);
    for (const RgbFrame& f : frames) {
        Bytes indices;
        std::string error;
        ASSERT_TRUE(mapFrame(mapper, f, indices, error)) << error;
        for (std::size_t i = 0; i < indices.size(); ++i)
            EXPECT_EQ(Bytes(choice.palette.rgb.begin() + 3 * indices[i],
                            choice.palette.rgb.begin() + 3 * indices[i] + 3),
                      Bytes(f.rgb.begin() + 3 * i, f.rgb.begin() + 3 * i + 3))
                << "pixel " << i << ": its own 8-bit colour";
    }
}

TEST(Tiers, WhichTierARunGets) {
    // Colours the display tells apart, so that the adaptive tier cannot
    // keep them all exactly either.
    std::vector<std::uint32_t> five = {0x101010, 0x202020, 0x303030, 0x404040, 0x505050}, many;
    for (std::uint32_t i = 0; i < 257; ++i) many.push_back(((i % 64) * 4) << 16 | ((i / 64) * 4) << 8);
    std::vector<std::uint32_t> all256(many.begin(), many.begin() + 256);
    Palette fixed;
    fixed.rgb = entriesOf({0xFFFFFF, 0x000000});
    struct Case {
        const char* what;
        std::vector<std::uint32_t> colours;
        PaletteOptions options;
        Tier tier;
        std::size_t entries;
    };
    EXPECT_EQ(sourceColourCount(collected({test::bandFrame(5, 1, five)})), 5u);
    EXPECT_EQ(sourceColourCount(collected({test::bandFrame(257, 1, many)})), kLosslessMost + 1);
    const Case cases[] = {
        {"five colours", five, {}, Tier::Lossless, 5},
        {"exactly 256", all256, {}, Tier::Lossless, 256},
        {"257", many, {}, Tier::Adaptive, 256},
        {"five with --colors 5", five, {5, {}}, Tier::Lossless, 5},
        {"five with --colors 4", five, {4, {}}, Tier::Adaptive, 4},
        {"a table given wins over lossless", five, {256, fixed}, Tier::Fixed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PaletteChoice choice =
            chosen({test::bandFrame(static_cast<std::uint32_t>(c.colours.size()), 1, c.colours)}, c.options);
        EXPECT_EQ(choice.tier, c.tier) << tierName(choice.tier);
        EXPECT_EQ(choice.palette.entries(), c.entries);
    }
    EXPECT_STREQ(tierName(Tier::Lossless), "lossless");
    EXPECT_STREQ(tierName(Tier::Fixed), "fixed");
    EXPECT_STREQ(tierName(Tier::Adaptive), "adaptive");
}

TEST(Tiers, RefusesWhatCannotBeMet) {
    const ColourCollector none;
    const ColourCollector some = collected({test::bandFrame(4, 1, {1, 2})});
    Palette empty, huge;
    huge.rgb.assign(3 * 257, 0);
    struct Case {
        const char* what;
        const ColourCollector& collector;
        PaletteOptions options;
        const char* error;
    };
    const Case cases[] = {
        {"no frames", none, {}, "no pixels"},           {"0 colours", some, {0, {}}, "1-256"},
        {"257 colours", some, {257, {}}, "1-256"},      {"an empty table", some, {256, empty}, "1-256"},
        {"a table of 257", some, {256, huge}, "1-256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaletteChoice choice;
        std::string error;
        EXPECT_FALSE(choosePalette(c.collector, c.options, choice, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(Tiers, FixedTablesKeepTheirOrderAndMapPerceptually) {
    // Two whites: the lower number wins the tie. Pure reds map to red, a
    // dark grey to black.
    Palette table;
    table.rgb = entriesOf({0xFFFFFF, 0xFF0000, 0x000000, 0xFFFFFF, 0x0000FF});
    const std::vector<RgbFrame> frames = {test::bandFrame(5, 1, {0xFEFEFE, 0xF01010, 0x202020, 0x1010E0, 0xFFFFFF})};
    const PaletteChoice choice = chosen(frames, {256, table});
    ASSERT_EQ(choice.tier, Tier::Fixed);
    EXPECT_EQ(choice.palette.rgb, table.rgb);
    FrameMapper mapper = startMapping(choice, Dither::None);
    Bytes indices;
    std::string error;
    ASSERT_TRUE(mapFrame(mapper, frames[0], indices, error)) << error;
    EXPECT_EQ(indices, (Bytes{0, 1, 2, 4, 0}));
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(nearestEntry(choice,
                               packRgb(frames[0].rgb[3 * i], frames[0].rgb[3 * i + 1], frames[0].rgb[3 * i + 2])),
                  indices[i]);
}

TEST(Tiers, PerceptualMatchWeighsChannelsUnlikePlainDistance) {
    // (100, 100, 60) is as far from (100, 70, 60) as from (100, 100, 90)
    // in plain distance; the eye, and the red-mean weighting, see the green
    // change as the larger.
    Palette table;
    table.rgb = entriesOf({0x644640, 0x64645A});
    const PaletteChoice choice = chosen({test::bandFrame(1, 1, {0x64643C})}, {256, table});
    EXPECT_EQ(nearestEntry(choice, 0x64643C), 1);
}

TEST(Adaptive, TablesLieOnTheDisplayGridWithNoTwoAlike) {
    const std::vector<RgbFrame> frames = {test::photoFrame(160, 100, 1), test::photoFrame(160, 100, 2)};
    for (const unsigned colours : {256u, 64u, 16u, 2u}) {
        SCOPED_TRACE(colours);
        const PaletteChoice choice = chosen(frames, {colours, {}});
        ASSERT_EQ(choice.tier, Tier::Adaptive);
        ASSERT_EQ(choice.palette.entries(), colours);
        std::set<std::uint32_t> shown;
        for (std::size_t e = 0; e < colours; ++e) {
            const std::uint8_t* p = choice.palette.rgb.data() + 3 * e;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(displayLevel(p[c]), p[c]) << "entry " << e << " is shown as written";
            shown.insert(displayColour(packRgb(p[0], p[1], p[2])));
        }
        EXPECT_EQ(shown.size(), colours) << "entries the display shows alike";
    }
}

TEST(Adaptive, FewDisplayColoursAreKeptExactly) {
    // 512 source colours that the display shows as 8: every pixel is shown
    // exactly as its source.
    RgbFrame f{64, 8, {}};
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            f.rgb.push_back(static_cast<std::uint8_t>((y & 1 ? 200 : 40) + (x & 3)));
            f.rgb.push_back(static_cast<std::uint8_t>((y & 2 ? 200 : 40) + (x >> 2 & 3)));
            f.rgb.push_back(static_cast<std::uint8_t>((y & 4 ? 200 : 40) + (x >> 4 & 3)));
        }
    const PaletteChoice choice = chosen({f});
    ASSERT_EQ(choice.tier, Tier::Adaptive);
    EXPECT_EQ(choice.palette.entries(), 8u);
    EXPECT_EQ(meanSquaredError({f}, choice, Dither::None), 0.0);
}

TEST(Adaptive, BeatsTheFixedRampByFar) {
    const std::vector<RgbFrame> frames = {test::photoFrame(200, 120, 5), test::photoFrame(200, 120, 6)};
    const PaletteChoice adaptive = chosen(frames);
    const PaletteChoice ramp = chosen(frames, {256, builtinPalette(BuiltinPalette::Default256)});
    const double ours = psnr(meanSquaredError(frames, adaptive, Dither::None));
    const double theirs = psnr(meanSquaredError(frames, ramp, Dither::None));
    EXPECT_GT(ours, 32.0);
    EXPECT_GT(ours, theirs + 10) << theirs;
}

}  // namespace
}  // namespace flipr::prepare

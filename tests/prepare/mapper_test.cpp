// Frames to colour numbers: the time mask in every mode and tier, ordered
// thresholds fixed to positions, diffusion that keeps the average colour,
// and the frames the mapper refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "prepare/prepare.h"
#include "tests/prepare/frames.h"

namespace flipr::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes mapped(FrameMapper& mapper, const RgbFrame& frame) {
    Bytes indices;
    std::string error;
    EXPECT_TRUE(mapFrame(mapper, frame, indices, error)) << error;
    return indices;
}

PaletteChoice choiceFor(const std::vector<RgbFrame>& frames, const PaletteOptions& options) {
    ColourCollector collector;
    for (const RgbFrame& f : frames) collectFrame(collector, f);
    PaletteChoice choice;
    std::string error;
    EXPECT_TRUE(choosePalette(collector, options, choice, error)) << error;
    return choice;
}

const Dither kModes[] = {Dither::None, Dither::Ordered, Dither::Diffuse};
const char* modeName(Dither d) { return d == Dither::None ? "none" : d == Dither::Ordered ? "ordered" : "diffuse"; }

TEST(Mapper, AnUnchangedSourcePixelKeepsItsNumberInEveryMode) {
    const RgbFrame first = test::photoFrame(48, 32, 3);
    const RgbFrame second = test::withChangedRect(first, 10, 5, 20, 12, 4);
    const RgbFrame third = test::withChangedRect(second, 30, 20, 15, 10, 5);
    const std::vector<RgbFrame> frames = {first, second, third};
    struct Tiered {
        const char* what;
        PaletteOptions options;
    };
    const Tiered tiers[] = {
        {"adaptive 256", {256, {}}},
        {"adaptive 16", {16, {}}},
        {"fixed ega", {16, builtinPalette(BuiltinPalette::Ega16)}},
        {"fixed ramp", {256, builtinPalette(BuiltinPalette::Default256)}},
    };
    for (const Tiered& t : tiers) {
        const PaletteChoice choice = choiceFor(frames, t.options);
        for (const Dither mode : kModes) {
            SCOPED_TRACE(std::string(t.what) + ", " + modeName(mode));
            FrameMapper mapper = startMapping(choice, mode);
            Bytes before = mapped(mapper, frames[0]);
            for (std::size_t k = 1; k < frames.size(); ++k) {
                const Bytes now = mapped(mapper, frames[k]);
                std::size_t kept = 0, changed = 0;
                for (std::size_t i = 0; i < now.size(); ++i) {
                    const bool same = std::equal(frames[k].rgb.begin() + 3 * i, frames[k].rgb.begin() + 3 * i + 3,
                                                 frames[k - 1].rgb.begin() + 3 * i);
                    if (same) {
                        ++kept;
                        EXPECT_EQ(now[i], before[i]) << "frame " << k << " pixel " << i;
                    } else {
                        ++changed;
                    }
                }
                EXPECT_GT(kept, 0u);
                EXPECT_GT(changed, 0u);
                before = now;
            }
        }
    }
}

TEST(Mapper, OrderedThresholdsAreFixedToPicturePositions) {
    // One flat colour between two entries: the pattern repeats every 8
    // pixels both ways, mixes both entries, and is the same in a later
    // frame that changed everywhere and came back.
    Palette table;
    table.rgb = {0, 0, 0, 255, 255, 255};
    const RgbFrame grey = test::bandFrame(32, 16, {0x808080});
    const RgbFrame white = test::bandFrame(32, 16, {0xFFFFFF});
    const PaletteChoice choice = choiceFor({grey}, {256, table});
    FrameMapper mapper = startMapping(choice, Dither::Ordered);
    const Bytes a = mapped(mapper, grey);
    mapped(mapper, white);
    const Bytes b = mapped(mapper, grey);
    EXPECT_EQ(a, b);
    std::size_t whites = 0;
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            EXPECT_EQ(a[y * 32 + x], a[(y % 8) * 32 + x % 8]);
            whites += a[y * 32 + x];
        }
    EXPECT_GT(whites, 32u * 16 / 4);
    EXPECT_LT(whites, 32u * 16 * 3 / 4);
}

TEST(Mapper, DiffusionKeepsTheAverageColourOfAChangedArea) {
    // A flat colour a third of the way from black to white: no dithering
    // shows black everywhere, diffusion about one pixel in three white.
    Palette table;
    table.rgb = {0, 0, 0, 255, 255, 255};
    const RgbFrame dark = test::bandFrame(60, 30, {0x555555});
    const PaletteChoice choice = choiceFor({dark}, {256, table});
    FrameMapper plain = startMapping(choice, Dither::None);
    FrameMapper diffused = startMapping(choice, Dither::Diffuse);
    const Bytes none = mapped(plain, dark);
    const Bytes spread = mapped(diffused, dark);
    std::size_t whites = 0;
    for (std::uint8_t v : none) EXPECT_EQ(v, 0);
    for (std::uint8_t v : spread) whites += v;
    EXPECT_NEAR(static_cast<double>(whites) / static_cast<double>(spread.size()), 1.0 / 3, 0.02);
}

TEST(Mapper, ThePureMappingGivesEachColourOneNumber) {
    // Without dithering, the same colour gets the same number wherever and
    // whenever it appears, and the number nearestEntry names.
    const std::vector<RgbFrame> frames = {test::photoFrame(40, 30, 7), test::photoFrame(40, 30, 8)};
    const PaletteChoice choice = choiceFor(frames, {32, {}});
    FrameMapper mapper = startMapping(choice, Dither::None);
    std::vector<int> numberOf(1 << 24, -1);
    for (const RgbFrame& f : frames) {
        const Bytes indices = mapped(mapper, f);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const std::uint32_t c = packRgb(f.rgb[3 * i], f.rgb[3 * i + 1], f.rgb[3 * i + 2]);
            if (numberOf[c] < 0) {
                numberOf[c] = indices[i];
                EXPECT_EQ(nearestEntry(choice, c), indices[i]);
            }
            EXPECT_EQ(numberOf[c], indices[i]);
        }
    }
}

TEST(Mapper, RefusesFramesItCannotMap) {
    const RgbFrame first = test::bandFrame(8, 4, {0x102030, 0x405060});
    const PaletteChoice lossless = choiceFor({first}, {256, {}});
    ASSERT_EQ(lossless.tier, Tier::Lossless);
    FrameMapper mapper = startMapping(lossless, Dither::None);
    const Bytes firstIndices = mapped(mapper, first);
    struct Case {
        const char* what;
        RgbFrame frame;
        const char* error;
    };
    RgbFrame shortBytes = first;
    shortBytes.rgb.pop_back();
    const Case cases[] = {
        {"another size", test::bandFrame(8, 5, {0x102030}), "not 8x4"},
        {"no pixels", RgbFrame{0, 4, {}}, "no pixels"},
        {"too few bytes", shortBytes, "bytes"},
        {"a colour not collected", test::bandFrame(8, 4, {0x102030, 0x405061}), "#405061"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes indices;
        std::string error;
        EXPECT_FALSE(mapFrame(mapper, c.frame, indices, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Unchanged by the refusals: the first frame again keeps its numbers.
    EXPECT_EQ(mapped(mapper, first), firstIndices);
    EXPECT_EQ(mapper.framesMapped, 2u);
}

TEST(Mapper, NamesOfTheModes) {
    Dither d{};
    EXPECT_TRUE(ditherNamed("none", d));
    EXPECT_EQ(d, Dither::None);
    EXPECT_TRUE(ditherNamed("ordered", d));
    EXPECT_EQ(d, Dither::Ordered);
    EXPECT_TRUE(ditherNamed("diffuse", d));
    EXPECT_EQ(d, Dither::Diffuse);
    EXPECT_FALSE(ditherNamed("fs", d));
}

}  // namespace
}  // namespace flipr::prepare

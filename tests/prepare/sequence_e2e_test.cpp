// Prepared sequences built by flipr: frames through the collector, the
// table, the mapper and each picture writer, then the built flipr, then the
// player from the first picture. Every state shows the colour numbers the
// mapper gave, and the first picture's table is the one chosen.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "player/picture_run.h"
#include "player/playback.h"
#include "prepare/prepare.h"
#include "tests/prepare/frames.h"
#include "tests/support/harness.h"
#include "tests/support/xav_reader.h"

namespace flipr::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A still photograph with a square of another moving across it.
std::vector<RgbFrame> spriteOverPhoto(std::uint32_t width, std::uint32_t height, unsigned count) {
    const RgbFrame back = test::photoFrame(width, height, 11);
    std::vector<RgbFrame> frames;
    for (unsigned k = 0; k < count; ++k) frames.push_back(test::withChangedRect(back, 2 + 5 * k, 1 + 2 * k, 9, 7, 12));
    return frames;
}

struct Case {
    const char* name;
    PictureKind kind;
    const char* extension;
    PaletteOptions options;
    Dither dither;
    Tier tier;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
    return {
        {"gif_adaptive_none", PictureKind::Gif, ".gif", {256, {}}, Dither::None, Tier::Adaptive},
        {"gif_adaptive_diffuse", PictureKind::Gif, ".gif", {256, {}}, Dither::Diffuse, Tier::Adaptive},
        {"gif_small_adaptive_ordered", PictureKind::Gif, ".gif", {20, {}}, Dither::Ordered, Tier::Adaptive},
        {"pcx8_ramp_diffuse",
         PictureKind::Pcx8,
         ".pcx",
         {256, builtinPalette(BuiltinPalette::Default256)},
         Dither::Diffuse,
         Tier::Fixed},
        {"pcx_planes_adaptive", PictureKind::Pcx4, ".pcx", {16, {}}, Dither::Diffuse, Tier::Adaptive},
        {"pcx_planes_ega",
         PictureKind::Pcx4,
         ".pcx",
         {16, builtinPalette(BuiltinPalette::Ega16)},
         Dither::Ordered,
         Tier::Fixed},
        {"pcx_2bit_cga",
         PictureKind::Pcx2,
         ".pcx",
         {4, builtinPalette(BuiltinPalette::Cga4)},
         Dither::Diffuse,
         Tier::Fixed},
    };
}

class Prepared : public ::testing::TestWithParam<Case> {};

TEST_P(Prepared, FliprBuildsThemAndThePlayerShowsEveryFrame) {
    const Case& c = GetParam();
    // An odd width, to reach the padded rows of every layout.
    const std::vector<RgbFrame> frames = spriteOverPhoto(45, 21, 5);
    ColourCollector collector;
    for (const RgbFrame& f : frames) collectFrame(collector, f);
    PaletteChoice choice;
    std::string error;
    ASSERT_TRUE(choosePalette(collector, c.options, choice, error)) << error;
    EXPECT_EQ(choice.tier, c.tier);

    ::flipr::test::ScratchDir dir;
    FrameMapper mapper = startMapping(choice, c.dither);
    std::vector<Bytes> numbers;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        Bytes indices, file;
        ASSERT_TRUE(mapFrame(mapper, frames[k], indices, error)) << error;
        ASSERT_TRUE(
            writePicture(c.kind, indices.data(), frames[k].width, frames[k].height, choice.palette, file, error))
            << error;
        names.push_back("f" + std::to_string(k + 1) + c.extension);
        dir.write(names.back(), file);
        numbers.push_back(indices);
    }
    std::vector<std::string> arguments = {"out"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const ::flipr::test::RunResult run = ::flipr::test::runFlipr(arguments, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    player::XavFile xav;
    ASSERT_TRUE(::flipr::test::soundXav(dir.read("out.xav"), xav));
    player::LoadedPicture first;
    ASSERT_TRUE(player::readPicture(dir.path() + "/" + names[0], first, error)) << error;
    ASSERT_TRUE(player::playabilityProblems(xav, first.state).empty());
    Bytes table = choice.palette.rgb;
    table.resize(3 * player::tableEntries(static_cast<unsigned>(first.state.bitsPerPixel * first.state.planes)), 0);
    EXPECT_EQ(first.colours.rgb, table) << first.colours.source;
    EXPECT_EQ(player::indexImage(first.state), numbers[0]);
    player::Player play(xav, first.state, player::FrameKind::Stored);
    for (unsigned k = 1; k < frames.size(); ++k) {
        play.seek(k);
        EXPECT_EQ(player::indexImage(play.state()), numbers[k]) << "state " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Prepared, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PreparedLossless, FilesHoldEachPixelsOwnColour) {
    // Few colours, two of them alike on the display: the table and the
    // pictures flipr reads hold each pixel's own 8-bit colour.
    const std::vector<RgbFrame> frames = {
        test::bandFrame(9, 3, {0xC8C8C8, 0x0A0B0C, 0x0B0B0C}),
        test::bandFrame(9, 3, {0x0B0B0C, 0xC8C8C8, 0xFF8000}),
    };
    ColourCollector collector;
    for (const RgbFrame& f : frames) collectFrame(collector, f);
    PaletteChoice choice;
    std::string error;
    ASSERT_TRUE(choosePalette(collector, {}, choice, error)) << error;
    ASSERT_EQ(choice.tier, Tier::Lossless);
    ::flipr::test::ScratchDir dir;
    FrameMapper mapper = startMapping(choice, Dither::None);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        Bytes indices, file;
        ASSERT_TRUE(mapFrame(mapper, frames[k], indices, error)) << error;
        ASSERT_TRUE(writePicture(PictureKind::Gif, indices.data(), 9, 3, choice.palette, file, error)) << error;
        const std::string name = "l" + std::to_string(k + 1) + ".gif";
        dir.write(name, file);
        player::LoadedPicture picture;
        ASSERT_TRUE(player::readPicture(dir.path() + "/" + name, picture, error)) << error;
        const Bytes shown = player::indexImage(picture.state);
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(Bytes(picture.colours.rgb.begin() + 3 * shown[i], picture.colours.rgb.begin() + 3 * shown[i] + 3),
                      Bytes(frames[k].rgb.begin() + 3 * i, frames[k].rgb.begin() + 3 * i + 3))
                << "frame " << k << " pixel " << i;
    }
    const ::flipr::test::RunResult run = ::flipr::test::runFlipr({"out", "l1.gif", "l2.gif"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace flipr::prepare

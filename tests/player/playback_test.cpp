// Files built by flipr from every picture format, played by the player from
// their first picture: each state shows the colour numbers the test drew,
// forwards and, through XOR frames or kept states, backwards.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "player/picture_run.h"
#include "player/playback.h"
#include "tests/support/bsave_writer.h"
#include "tests/support/drawing.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/support/pic_writer.h"
#include "tests/support/xav_reader.h"

namespace flipr::player {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RawPicture;

using test::Drawing;
using test::movingSquare;
using test::planesOf;

struct Format {
    const char* name;
    const char* extension;
    Drawing drawing;
    std::function<Bytes(const Drawing&, unsigned)> file;
    // The colour numbers the reader gives for the drawing's colours.
    unsigned offset = 0;
};

void PrintTo(const Format& c, std::ostream* os) { *os << c.name; }

std::vector<Format> formats() {
    std::vector<Format> all;
    all.push_back({"clip", ".clp", movingSquare(37, 9, 200, 4),
                   [](const Drawing& d, unsigned k) { return test::clipFile(planesOf(d, k, 8, 1)); }});
    all.push_back({"pcx_8bit", ".pcx", movingSquare(37, 9, 256, 4),
                   [](const Drawing& d, unsigned k) { return test::pcxFileFor(planesOf(d, k, 8, 1)); }});
    all.push_back({"pcx_4_planes", ".pcx", movingSquare(40, 11, 16, 4),
                   [](const Drawing& d, unsigned k) { return test::pcxFileFor(planesOf(d, k, 1, 4)); }});
    all.push_back({"pic_3_planes", ".pic", movingSquare(40, 10, 8, 4), [](const Drawing& d, unsigned k) {
                       return test::picBytes(test::picPacked(planesOf(d, k, 1, 3), 64));
                   }});
    all.push_back({"bsave_cga", ".bsv", movingSquare(320, 200, 4, 4), [](const Drawing& d, unsigned k) {
                       return test::bsavePlain(test::screenImage(planesOf(d, k, 2, 1), 2, 16384));
                   }});
    Format gif{"gif_16_colours", ".gif", movingSquare(33, 12, 16, 4), [](const Drawing& d, unsigned k) {
                   test::GifPicture g;
                   g.width = static_cast<std::uint16_t>(d.width);
                   g.height = static_cast<std::uint16_t>(d.height);
                   g.pixels = d.states[k];
                   g.globalTable = test::gifTestTable(16);
                   return test::gifFile(g);
               }};
    // A table of 16 colours sits at the top of the 256 entries.
    gif.offset = 240;
    all.push_back(gif);
    return all;
}

Bytes shifted(const Bytes& image, unsigned offset) {
    Bytes out = image;
    for (auto& v : out) v = static_cast<std::uint8_t>(v + offset);
    return out;
}

class EveryFormat : public ::testing::TestWithParam<Format> {};

TEST_P(EveryFormat, StatesShowThePicturesBothWays) {
    const Format& format = GetParam();
    test::ScratchDir dir;
    const unsigned pictures = static_cast<unsigned>(format.drawing.states.size());
    std::vector<std::string> names;
    for (unsigned k = 0; k < pictures; ++k) {
        names.push_back("p" + std::to_string(k + 1) + format.extension);
        dir.write(names.back(), format.file(format.drawing, k));
    }
    for (const bool xorFrames : {false, true}) {
        SCOPED_TRACE(xorFrames ? "/x" : "stored");
        std::vector<std::string> arguments;
        if (xorFrames) arguments.push_back("/x");
        arguments.push_back("out");
        arguments.insert(arguments.end(), names.begin(), names.end());
        const test::RunResult run = test::runFlipr(arguments, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;

        XavFile xav;
        ASSERT_TRUE(test::soundXav(dir.read("out.xav"), xav));
        LoadedPicture first;
        std::string error;
        ASSERT_TRUE(readPicture(dir.path() + "/" + names[0], first, error)) << error;
        EXPECT_TRUE(playabilityProblems(xav, first.state).empty());
        EXPECT_EQ(indexImage(first.state), shifted(format.drawing.states[0], format.offset));

        Player player(xav, first.state, xorFrames ? FrameKind::Xor : FrameKind::Stored);
        for (unsigned k = 1; k < pictures; ++k) {
            player.seek(k);
            EXPECT_EQ(indexImage(player.state()), shifted(format.drawing.states[k], format.offset)) << "state " << k;
        }
        for (unsigned k = pictures - 1; k-- > 0;) {
            player.seek(k);
            EXPECT_EQ(indexImage(player.state()), shifted(format.drawing.states[k], format.offset)) << "back to " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, EveryFormat, ::testing::ValuesIn(formats()),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// Stored frames go back through the states the player kept on its way: far
// more frames than it keeps apart, every state reached from every side.
TEST(Playback, StoredFramesStepBackThroughKeptStates) {
    test::ScratchDir dir;
    const Drawing d = movingSquare(140, 60, 16, 45);
    for (unsigned k = 0; k < d.states.size(); ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "s%02u.clp", k + 1);
        dir.write(name, test::clipFile(planesOf(d, k, 8, 1)));
    }
    ASSERT_EQ(test::runFlipr({"out", "s01.clp+45"}, dir.path()).exitCode, 0);
    XavFile xav;
    ASSERT_TRUE(test::soundXav(dir.read("out.xav"), xav));
    State first(140, 60, 8, 1);
    first.bytes = planesOf(d, 0, 8, 1).data;
    Player player(xav, first, FrameKind::Stored);
    for (const unsigned k : stateOrder(44, Order::PingPong)) {
        player.seek(k);
        ASSERT_EQ(indexImage(player.state()), d.states[k]) << "state " << k;
    }
    for (const unsigned k : {44u, 3u, 40u, 0u, 33u, 31u, 32u}) {
        player.seek(k);
        ASSERT_EQ(indexImage(player.state()), d.states[k]) << "state " << k;
    }
}

TEST(Playback, Orders) {
    EXPECT_EQ(stateOrder(3, Order::Forward), (std::vector<unsigned>{0, 1, 2, 3}));
    EXPECT_EQ(stateOrder(3, Order::Reverse), (std::vector<unsigned>{3, 2, 1, 0}));
    EXPECT_EQ(stateOrder(3, Order::PingPong), (std::vector<unsigned>{0, 1, 2, 3, 2, 1}));
    EXPECT_EQ(stateOrder(0, Order::PingPong), (std::vector<unsigned>{0}));
}

TEST(Playback, AFirstPictureOfAnotherDepthIsNamed) {
    XavFile xav = test::singleFrameFile(8, 0, 0, 0, 4, 1, {0x84, 1, 2, 3, 4});
    const std::vector<Problem> problems = playabilityProblems(xav, State(4, 1, 4, 1));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].text, "the file has 8 bits per pixel in 1 plane, the first picture 4 in 1");
    EXPECT_TRUE(playabilityProblems(xav, State(4, 1, 8, 1)).empty());
    EXPECT_FALSE(playabilityProblems(xav, State(3, 1, 8, 1)).empty());
}

}  // namespace
}  // namespace flipr::player

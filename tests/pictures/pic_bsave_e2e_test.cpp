// Runs of the built program on PIC and BSAVE sequences: exit code, the
// directory's rectangles, and the frames applied to the first picture give
// the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bsave_writer.h"
#include "tests/support/harness.h"
#include "tests/support/pic_writer.h"
#include "tests/support/xav_reader.h"

namespace flipr::test {
namespace {

struct Rect {
    std::uint16_t left, top, width, height;
};

// Parses the output, checks each frame's rectangle, and plays the frames on
// the first picture: the result must be the last picture.
void expectAnimation(const ScratchDir& dir, const std::string& xavName, const std::vector<RawPicture>& pictures,
                     const std::vector<Rect>& rects) {
    player::XavFile xav;
    ASSERT_TRUE(soundXav(dir.read(xavName), xav));
    ASSERT_EQ(xav.frameCount, rects.size());
    EXPECT_EQ(xav.bitsPerPixel, pictures[0].bitsPerPixel);
    EXPECT_EQ(xav.lastPlane, pictures[0].planes - 1);
    RawPicture shown = pictures[0];
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const player::XavFrame& frame = xav.frames[i];
        EXPECT_EQ(frame.left, rects[i].left) << "frame " << i;
        EXPECT_EQ(frame.top, rects[i].top) << "frame " << i;
        EXPECT_EQ(frame.width, rects[i].width) << "frame " << i;
        EXPECT_EQ(frame.height, rects[i].height) << "frame " << i;
        ASSERT_TRUE(applyFrame(xav, static_cast<unsigned>(i), shown, false));
        EXPECT_EQ(shown.data, pictures[i + 1].data) << "after frame " << i;
    }
}

TEST(PicAndBsaveRuns, PicSequencePlainAndPacked) {
    ScratchDir dir;
    // Three planes of 1 bit, 40 x 6: rows of 5 bytes.
    RawPicture first = rawPicture(40, 6, 1, 3, 0x00);
    for (std::size_t i = 0; i < first.data.size(); ++i) first.data[i] = static_cast<std::uint8_t>(i * 37);
    RawPicture second = first;
    second.at(1, 2, 1) ^= 0xFF;  // plane 1, row 2, byte column 1
    second.at(2, 4, 3) ^= 0x01;  // plane 2, row 4, byte column 3
    RawPicture third = second;
    third.at(0, 5, 4) ^= 0x80;  // plane 0, top row, last byte column

    PicFile withPalette = picPlain(first);
    withPalette.extraType = 5;
    withPalette.extra.assign(48, 0x20);
    dir.write("f1.pic", picBytes(withPalette));
    dir.write("f2.pic", picBytes(picPacked(second, 7)));
    dir.write("f3.pic", picBytes(picPacked(third, 30)));

    const RunResult run = runFlipr({"walk", "f1+3"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectAnimation(dir, "walk.xav", {first, second, third}, {{8, 2, 24, 3}, {32, 5, 8, 1}});
}

TEST(PicAndBsaveRuns, BsaveSequenceOfEveryVariant) {
    ScratchDir dir;
    RawPicture first = rawPicture(320, 200, 2, 1, 0x00);
    for (std::size_t i = 0; i < first.data.size(); ++i)
        first.data[i] = static_cast<std::uint8_t>(i % 7 == 0 ? i : 0x55);
    RawPicture second = first;
    second.at(0, 199, 3) ^= 0x0F;  // top screen line (line 0), byte column 3
    RawPicture third = second;
    third.at(0, 0, 79) ^= 0xF0;  // bottom screen line (line 199), last byte column

    dir.write("s1.bsv", bsavePlain(screenImage(first, 2, 16384)));
    const Bytes secondImage = screenImage(second, 2, 16192);
    dir.write("s2.bsv",
              bsavePacked(16192, {packBlock(secondImage.data(), 8000), packBlock(secondImage.data() + 8000, 8192)}));
    dir.write("s3.bsv", bsaveSingleBlock(packBlock(screenImage(third, 2, 16384))));

    const RunResult run = runFlipr({"cga", "s1.bsv", "s2.bsv", "s3.bsv"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectAnimation(dir, "cga.xav", {first, second, third}, {{12, 199, 4, 1}, {316, 0, 4, 1}});
}

TEST(PicAndBsaveRuns, DamagedPictureEndsTheRun) {
    ScratchDir dir;
    const RawPicture picture = rawPicture(16, 2, 8, 1, 0x11);
    dir.write("a.pic", picBytes(picPlain(picture)));
    PicFile damaged = picPacked(picture, 16);
    damaged.blockCount = 3;  // the planes use two
    dir.write("b.pic", picBytes(damaged));
    dir.write("c.bsv", bsavePlain(Bytes(16000, 0)));  // fits no screen

    struct Case {
        const char* second;
        const char* shown;
    };
    for (const Case& c : {Case{"b", "b.pic"}, Case{"c.bsv", "c.bsv"}}) {
        const RunResult run = runFlipr({"out", "a", c.second}, dir.path());
        EXPECT_EQ(run.exitCode, 1) << c.second;
        const std::string message = std::string("\r\nInvalid Picture file \"") + c.shown + "\"\r\n";
        ASSERT_GE(run.output.size(), message.size()) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - message.size()), message) << c.second;
    }
}

}  // namespace
}  // namespace flipr::test

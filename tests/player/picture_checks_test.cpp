// The checks before a build: the pictures in run order and every flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/picture_checks.h"
#include "tests/support/clip_writer.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"

namespace flipr::player {
namespace {

bool flagged(const PictureCheckReport& report, const std::string& text) {
    for (const std::string& flag : report.flags)
        if (flag.find(text) != std::string::npos) return true;
    return false;
}

std::string allFlags(const PictureCheckReport& report) {
    std::string text;
    for (const std::string& flag : report.flags) text += flag + "\n";
    return text;
}

TEST(PictureChecks, ASoundRunListsItsPicturesInOrder) {
    test::ScratchDir dir;
    for (int i = 1; i <= 3; ++i) dir.write("f0" + std::to_string(i) + ".clp", test::clipFile(test::rawPicture(16, 8)));
    const PictureCheckReport report = checkPictures({"f01.clp+3"});
    EXPECT_TRUE(report.sound()) << allFlags(report);
    ASSERT_EQ(report.pictures.size(), 3u);
    EXPECT_EQ(report.pictures[2].name, "f03.clp");
    EXPECT_EQ(report.pictures[0].format, PictureFormat::Clip);
    EXPECT_EQ(report.pictures[0].width, 16);
    EXPECT_EQ(report.frames, 2u);
    EXPECT_TRUE(report.fitsWithoutSlowMode);
    EXPECT_GT(report.memoryFree, 500u * 1024);
}

TEST(PictureChecks, EveryOtherPictureAsTheBuilderPicksThem) {
    test::ScratchDir dir;
    for (int i = 0; i < 6; ++i) dir.write("p" + std::to_string(i) + ".clp", test::clipFile(test::rawPicture(4, 4)));
    const PictureCheckReport report = checkPictures({"/2", "p*.clp"});
    EXPECT_TRUE(report.everyOther);
    ASSERT_EQ(report.pictures.size(), 3u);
    EXPECT_EQ(report.pictures[1].name, "p1.clp");
    EXPECT_EQ(report.pictures[2].name, "p3.clp");
    EXPECT_EQ(report.frames, 2u);
    EXPECT_EQ(report.namesExpanded, 6u);
}

TEST(PictureChecks, FlagsWhatWouldFailOrPlayWrong) {
    test::ScratchDir dir;
    dir.write("a1.clp", test::clipFile(test::rawPicture(16, 8)));
    dir.write("a2.clp", test::clipFile(test::rawPicture(16, 9)));
    dir.write("a3.clp", test::clipFile(test::rawPicture(16, 8, 4)));
    dir.write("a4.clp", std::string("this text is not a picture"));
    const PictureCheckReport report = checkPictures({"a1.clp+5"});
    EXPECT_FALSE(report.sound());
    EXPECT_TRUE(flagged(report, "a2.clp: 16x9, the first picture is 16x8: flipr stops here")) << allFlags(report);
    EXPECT_TRUE(flagged(report, "a3.clp: 4 bits x 1 plane, the first picture has 8 bits x 1 plane"))
        << allFlags(report);
    EXPECT_TRUE(flagged(report, "a4.clp: not a valid picture file")) << allFlags(report);
    EXPECT_TRUE(flagged(report, "a5.clp: no such file")) << allFlags(report);
}

// A refused picture is named with its format and the reader's reason.
TEST(PictureChecks, RefusedPicturesGiveTheReadersReason) {
    test::ScratchDir dir;
    dir.write("a.clp", test::clipFile(test::rawPicture(16, 8)));
    dir.write("b.gif", test::sourceFileText("fuzz/corpus/gif/bad-code-above-next-free.gif"));
    dir.write("c.pcx", test::sourceFileText("fuzz/corpus/pcx/bad-ymax-below-ymin.pcx"));
    const PictureCheckReport report = checkPictures({"a.clp", "b.gif", "c.pcx"});
    EXPECT_TRUE(flagged(report, "b.gif: not a valid picture file (GIF: code above the next free entry)"))
        << allFlags(report);
    EXPECT_TRUE(
        flagged(report, "c.pcx: not a valid picture file (PCX: the picture's limits are reversed or span no pixels)"))
        << allFlags(report);
}

TEST(PictureChecks, ColourTablesOtherThanTheFirstPictureInOneNote) {
    test::ScratchDir dir;
    test::GifPicture gif;
    gif.width = 4;
    gif.height = 2;
    gif.pixels.assign(8, 1);
    gif.globalTable = test::gifTestTable(256);
    dir.write("g01.gif", test::gifFile(gif));
    dir.write("g02.gif", test::gifFile(gif));
    // Eight pictures of their own table: one note, five of them named.
    for (int i = 3; i <= 10; ++i) {
        gif.globalTable[1] = test::Rgb{static_cast<std::uint8_t>(i), 2, 3};
        dir.write((i < 10 ? "g0" : "g") + std::to_string(i) + ".gif", test::gifFile(gif));
    }
    // One of another size: flipr stops there, and its table is not counted.
    gif.width = 2;
    gif.pixels.assign(4, 1);
    dir.write("g11.gif", test::gifFile(gif));
    const PictureCheckReport report = checkPictures({"g01.gif+11"});
    EXPECT_EQ(report.flags, (std::vector<std::string>{
                                "g11.gif: 2x2, the first picture is 4x2: flipr stops here", colourTableNote(8, 10),
                                "another colour table than g01.gif (GIF table of 256 colours): g03.gif, g04.gif, "
                                "g05.gif, g06.gif, g07.gif and 3 more"}));
    EXPECT_EQ(report.otherTables.size(), 8u);
    EXPECT_EQ(report.otherTables.front(), "g03.gif");
}

TEST(PictureChecks, PicturesFliprDoesNotReadPointToPrepare) {
    test::ScratchDir dir;
    test::GifPicture gif;
    gif.width = 4;
    gif.height = 2;
    gif.pixels.assign(8, 1);
    gif.globalTable = test::gifTestTable(16);
    const std::vector<std::uint8_t> one = test::gifFile(gif);
    dir.write("a.gif", one);
    // Three images: the image block of the first written twice more before
    // the trailer.
    std::vector<std::uint8_t> three(one.begin(), one.end() - 1);
    const std::size_t image = 13 + 3 * 16;
    for (int k = 0; k < 2; ++k) three.insert(three.end(), one.begin() + image, one.end() - 1);
    three.push_back(0x3B);
    dir.write("b.gif", three);
    dir.write("c.png", std::string("\x89PNG\r\n\x1a\n and the rest of a PNG", 29));
    dir.write("c2.png", std::string("\x89PNG\r\n\x1a\n and the rest of a PNG", 29));
    dir.write("c3.png", std::string("\x89PNG\r\n\x1a\n and the rest of a PNG", 29));
    dir.write("d.jpg", std::string("\xFF\xD8\xFF\xE0 JFIF and more"));
    const PictureCheckReport report = checkPictures({"a.gif", "b.gif", "c.png", "d.jpg", "c2.png", "c3.png"});
    // One note for the first of a kind, the others listed.
    EXPECT_TRUE(flagged(report, "2 more PNG pictures: c2.png, c3.png")) << allFlags(report);
    EXPECT_FALSE(flagged(report, "c2.png is a PNG")) << allFlags(report);
    EXPECT_TRUE(flagged(report, animatedGifNote("b.gif", 3))) << allFlags(report);
    EXPECT_FALSE(flagged(report, "a.gif holds")) << allFlags(report);
    EXPECT_TRUE(flagged(report, foreignPictureNote("c.png", ForeignFormat::Png))) << allFlags(report);
    EXPECT_TRUE(flagged(report, foreignPictureNote("d.jpg", ForeignFormat::Jpeg))) << allFlags(report);
    EXPECT_EQ(report.pictures[2].error, "PNG picture, which flipr does not read");
}

TEST(PictureChecks, NamesOutOfNumberOrder) {
    test::ScratchDir dir;
    for (const char* name : {"frame1.clp", "frame2.clp", "frame10.clp"})
        dir.write(name, test::clipFile(test::rawPicture(4, 4)));
    const PictureCheckReport report = checkPictures({"frame*.clp"});
    EXPECT_TRUE(flagged(report, "frame10.clp comes before frame2.clp")) << allFlags(report);
    // A sequence counted down is in order.
    EXPECT_FALSE(flagged(checkPictures({"frame2.clp", "frame1.clp"}), "comes before"));
}

TEST(PictureChecks, RunsTooLargeForMemoryNeedSlowMode) {
    test::ScratchDir dir;
    // Two different 250 KB pictures and the frame between them do not fit
    // the machine's 640 KB; flipr confirms it.
    for (const char* name : {"big1.pcx", "big2.pcx"}) {
        test::RawPicture p = test::rawPicture(640, 400);
        std::uint32_t seed = name[3];
        for (auto& byte : p.data) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        dir.write(name, test::pcxFileFor(p));
    }
    const PictureCheckReport report = checkPictures({"big1.pcx", "big2.pcx"});
    EXPECT_FALSE(report.fitsWithoutSlowMode) << report.memoryNeeded << " of " << report.memoryFree;
    // Two such pictures fit: only a frame that changes most of them does not.
    EXPECT_TRUE(report.slowModeOnlyForLargeFrames);
    EXPECT_TRUE(flagged(report, "may need /s (a frame that changes most of the picture would not fit)"))
        << allFlags(report);
    EXPECT_NE(test::runFlipr({"out", "big1.pcx", "big2.pcx"}, dir.path()).exitCode, 0);
    EXPECT_EQ(test::runFlipr({"/s", "out", "big1.pcx", "big2.pcx"}, dir.path()).exitCode, 0);
    // The same pictures with a small change between them build without /s.
    test::RawPicture a = test::rawPicture(640, 400), b = a;
    b.data[1000] ^= 0x55;
    dir.write("small1.pcx", test::pcxFileFor(a));
    dir.write("small2.pcx", test::pcxFileFor(b));
    EXPECT_EQ(test::runFlipr({"small", "small1.pcx", "small2.pcx"}, dir.path()).exitCode, 0);
    // Pictures two of which do not fit need /s whatever the frames.
    for (const char* name : {"huge1.pcx", "huge2.pcx"}) dir.write(name, test::pcxFileFor(test::rawPicture(640, 480)));
    const PictureCheckReport huge = checkPictures({"huge1.pcx", "huge2.pcx"});
    EXPECT_FALSE(huge.slowModeOnlyForLargeFrames);
    EXPECT_TRUE(flagged(huge, "build with /s")) << allFlags(huge);
    EXPECT_NE(test::runFlipr({"huge", "huge1.pcx", "huge2.pcx"}, dir.path()).exitCode, 0);
}

TEST(PictureChecks, CommandLinesFliprRefuses) {
    EXPECT_TRUE(flagged(checkPictures({}), "no pictures"));
    test::ScratchDir dir;
    dir.write("one.clp", test::clipFile(test::rawPicture(4, 4)));
    EXPECT_TRUE(flagged(checkPictures({"one.clp"}), "only one picture (one.clp): a build needs at least two"));
    EXPECT_TRUE(flagged(checkPictures(std::vector<std::string>(30, "one.clp")), "flipr takes at most 30"));
    EXPECT_TRUE(flagged(checkPictures({"one.clp", std::string(70, 'x') + ".clp"}), "longer than 63 characters"));
}

TEST(PictureChecks, NaturalOrder) {
    EXPECT_LT(compareNatural("frame2", "frame10"), 0);
    EXPECT_GT(compareNatural("frame10", "frame2"), 0);
    EXPECT_EQ(compareNatural("f007", "f7"), 0);
    EXPECT_LT(compareNatural("a", "b"), 0);
    EXPECT_LT(compareNatural("f1", "f1a"), 0);
}

}  // namespace
}  // namespace flipr::player

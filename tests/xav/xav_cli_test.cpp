// The xav program end to end: usage and exit codes, info, check on good
// and damaged files, and its GIF and PNG pictures decoded by independent
// readers and compared pixel for pixel with the pictures the files came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "player/xav_file.h"
#include "tests/support/drawing.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/xav/xav_test_support.h"

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kPictures = 5;
constexpr unsigned kOffset = 240;  // a 16-colour GIF table's place among 256

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Five GIF pictures g1.gif ... g5.gif of a square moving over stripes, with
// a 16-colour table whose colour i is (i, 255 - i, (37 i + 11) mod 256).
class XavCli : public ::testing::Test {
protected:
    void SetUp() override {
        drawing_ = movingSquare(33, 12, 16, kPictures);
        for (unsigned k = 0; k < kPictures; ++k) writeGif("g" + std::to_string(k + 1) + ".gif", drawing_.states[k]);
        build({"out", "g1.gif+5"});
    }

    void writeGif(const std::string& name, const Bytes& pixels) {
        GifPicture g;
        g.width = static_cast<std::uint16_t>(drawing_.width);
        g.height = static_cast<std::uint16_t>(drawing_.height);
        g.pixels = pixels;
        g.globalTable = gifTestTable(16);
        dir_.write(name, gifFile(g));
    }

    void build(const std::vector<std::string>& arguments) {
        const RunResult run = runFlipr(arguments, dir_.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    ProgramRun xav(const std::vector<std::string>& arguments) { return runXav(arguments, dir_.path()); }

    // The colours state k shows, top line first.
    Bytes expectedRgb(unsigned k, unsigned scale = 1) const {
        Bytes rgb;
        for (unsigned y = 0; y < drawing_.height * scale; ++y)
            for (unsigned x = 0; x < drawing_.width * scale; ++x) {
                const unsigned v = drawing_.states[k][(y / scale) * drawing_.width + x / scale];
                rgb.insert(rgb.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                                       static_cast<std::uint8_t>((37 * v + 11) % 256)});
            }
        return rgb;
    }
    Bytes expectedIndices(unsigned k) const {
        Bytes out = drawing_.states[k];
        for (auto& v : out) v = static_cast<std::uint8_t>(v + kOffset);
        return out;
    }

    ScratchDir dir_;
    Drawing drawing_;
};

// --- Usage -----------------------------------------------------------------

struct UsageCase {
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << "xav" << [&] {
        std::string t;
        for (const auto& a : c.arguments) t += " " + a;
        return t;
    }();
}

class XavUsage : public XavCli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(XavUsage, EndsWithCodeTwoAndTheUsage) {
    const ProgramRun run = xav(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(contains(run.err, GetParam().message)) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, XavUsage,
    ::testing::Values(
        UsageCase{{}, "A subcommand is required"}, UsageCase{{"play", "out.xav"}, "unknown command 'play'"},
        UsageCase{{"bogus"}, "unknown command 'bogus'"},
        UsageCase{{"--json", "out.xav"}, "unknown option '--json': give a command first"},
        UsageCase{{"check", "/2", "out.xav", "g1.gif+5"}, "/2 picks pictures, so it comes after the file"},
        UsageCase{{"info"}, "FILE is required"}, UsageCase{{"info", "out.xav", "--colour"}, "--colour"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif"}, "--output is required"},
        UsageCase{{"render", "out.xav", "-o", "a.gif"}, "--first is required"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif", "-o", "a.gif", "--reverse", "--pingpong"}, "excludes"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif", "-o", "a.gif", "--scale", "0"}, "--scale"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif", "-o", "a.gif", "--delay", "soon"}, "--delay"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif", "-o", "a.bmp"},
                  "must end in .gif, .png, .html, .flc or .fli"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif", "-o", "a.png"}, "give it a number field"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif", "-o", "f%s.png"}, "one number field like %d"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif", "-o", "a.png", "--delay", "50"}, "--delay has no effect"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif", "-o", "a.html", "--boxes"}, "--boxes has no effect"},
        UsageCase{{"render", "out.xav", "--first", "g1.gif", "-o", "a.png", "--frame", "5"}, "has states 0 to 4"},
        UsageCase{{"pictures"}, "ARG is required"}));

TEST_F(XavCli, HelpAndVersionGoToStandardOutput) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"render", "--help"}, {"check", "-h"}, {"--version"}}) {
        const ProgramRun run = xav(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments[0];
        EXPECT_TRUE(run.err.empty()) << run.err;
        EXPECT_FALSE(run.out.empty());
    }
    EXPECT_TRUE(contains(xav({"render", "--help"}).out, "--pingpong"));
    EXPECT_TRUE(contains(xav({"--version"}).out, "FLIPR"));
}

// --- info ----------------------------------------------------------------

TEST_F(XavCli, InfoGivesTheDirectory) {
    player::XavFile file;
    std::string error;
    ASSERT_TRUE(player::readXavFile(dir_.path() + "/out.xav", file, error)) << error;

    const ProgramRun text = xav({"info", "out.xav", "--first", "g1.gif"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "out.xav: 4 frames, 8 bits per pixel, 1 plane, " + std::to_string(file.fileSize()) +
                                       " bytes\n"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "the frames are not aligned to sectors"));
    // Frame 1 moves the square from (2..7, 1..4) to (5..10, 2..5): x 2, y 1
    // from the top, 9 x 5 pixels.
    const player::XavFrame& f = file.frames[0];
    EXPECT_EQ(f.left, 2);
    EXPECT_EQ(f.width, 9);
    EXPECT_EQ(f.height, 5);
    EXPECT_EQ(f.top, 12 - 1 - 5);
    EXPECT_TRUE(contains(text.out, "\n      1      2     1      9      5")) << text.out;

    // The JSON read back by an independent parser.
    const ProgramRun json = xav({"info", "--json", "out.xav"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    dir_.write("info.json", json.out);
    const ProgramRun parsed = runProgram(
        "/usr/bin/python3",
        {"-c",
         "import json; d = json.load(open('info.json')); f = d['frames'];"
         "print(d['frameCount'], d['bitsPerPixel'], d['planes'], d['fileSize'], len(f),"
         " f[0]['index'], f[0]['filePos'], f[0]['length'], f[0]['left'], f[0]['top'], f[0]['width'], f[0]['height'],"
         " f[3]['index'], f[3]['filePos'])"},
        dir_.path());
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "4 8 1 " + std::to_string(file.fileSize()) + " 4 1 0 " + std::to_string(f.length) + " 2 " +
                              std::to_string(f.top) + " 9 5 4 " + std::to_string(file.frames[3].filePos) + "\n");
}

TEST_F(XavCli, InfoRefusesAFirstPictureTheFileDoesNotFit) {
    // Four planes of one bit where the file holds one plane of eight.
    dir_.write("planes.pcx", pcxFileFor(rawPicture(33, 12, 1, 4)));
    const ProgramRun run = xav({"info", "out.xav", "--first", "planes.pcx"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_TRUE(contains(run.err, "xav: out.xav: the file has 8 bits per pixel in 1 plane, the first picture 1 in 4\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err,
                         "xav: out.xav: was not built from planes.pcx; give the picture it was built from, or "
                         "leave out --first\n"))
        << run.err;
}

TEST_F(XavCli, OutputThatCannotBeWrittenIsAFailure) {
    for (const char* command : {" info out.xav", " info --json out.xav", " check out.xav g1.gif+5", " --help"}) {
        const ProgramRun run =
            runProgram("/bin/sh", {"-c", std::string(XAV_BINARY) + command + " > /dev/full"}, dir_.path());
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_EQ(run.err, "xav: cannot write to standard output\n") << command;
    }
}

TEST_F(XavCli, InfoOnAlignedFrames) {
    build({"/d:2", "outd", "g1.gif+5"});
    const ProgramRun run = xav({"info", "outd.xav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "the frames sit on 1024-byte boundaries (2 sectors of 512 bytes)")) << run.out;
}

// --- check ---------------------------------------------------------------

struct GoodBuild {
    std::vector<std::string> options;
    std::vector<std::string> checkOptions;
};

void PrintTo(const GoodBuild& c, std::ostream* os) {
    *os << "flipr options \"" << [&] {
        std::string t;
        for (const auto& o : c.options) t += o + " ";
        return t;
    }() << "\"";
}

class XavCheckGood : public XavCli, public ::testing::WithParamInterface<GoodBuild> {};

TEST_P(XavCheckGood, PassesWithAndWithoutPictures) {
    std::vector<std::string> arguments = GetParam().options;
    arguments.push_back("built");
    arguments.push_back("g1.gif+5");
    build(arguments);
    std::vector<std::string> check = {"check", "built.xav"};
    check.insert(check.end(), GetParam().checkOptions.begin(), GetParam().checkOptions.end());
    ProgramRun run = xav({"check", "built.xav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    check.push_back("g1.gif+5");
    run = xav(check);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "built.xav: sound, and plays the pictures")) << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Options, XavCheckGood,
                         ::testing::Values(GoodBuild{{}, {}}, GoodBuild{{"/x"}, {"--xor"}}, GoodBuild{{"/d:1"}, {}},
                                           GoodBuild{{"/x", "/d:3"}, {"--xor"}}, GoodBuild{{"/2"}, {"/2"}},
                                           GoodBuild{{"/s", "/2", "/x"}, {"--xor", "/2"}}));

struct DamageCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::vector<std::string> pictures;  // after the file
    std::string line;                   // the expected problem line
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class XavCheckDamaged : public XavCli, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(XavCheckDamaged, ReportsTheProblem) {
    Bytes file = dir_.read("out.xav");
    GetParam().damage(file);
    dir_.write("bad.xav", file);
    std::vector<std::string> arguments = {"check", "bad.xav"};
    arguments.insert(arguments.end(), GetParam().pictures.begin(), GetParam().pictures.end());
    const ProgramRun run = xav(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, GetParam().line + "\n")) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, XavCheckDamaged,
    ::testing::Values(
        DamageCase{"junk_after",
                   [](Bytes& b) {
                       b.insert(b.end(), {1, 2, 3});
                   },
                   {},
                   "xav: bad.xav: 3 bytes follow the last frame"},
        DamageCase{"not_an_xav",
                   [](Bytes& b) { b.resize(3); },
                   {},
                   "xav: bad.xav: not an XAV file: 3 bytes, shorter than the 4-byte header"},
        DamageCase{"too_few_pictures",
                   [](Bytes&) {},
                   {"g1.gif+4"},
                   "xav: bad.xav: 4 pictures given for 4 frames: the file needs 5 (the first one and one per frame)"},
        DamageCase{"missing_first_picture",
                   [](Bytes&) {},
                   {"nope.gif", "g2.gif+4"},
                   "xav: bad.xav: cannot play from nope.gif: no such file"},
        DamageCase{
            "played_as_xor",
            [](Bytes&) {},
            {"--xor", "g1.gif+5"},
            "xav: bad.xav: frame 1 plays right as a stored frame: the file has no XOR frames; check it without --xor"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(XavCli, CheckNamesTheFirstPixelThatDiffers) {
    // g3 where g2 belongs: state 1 shows picture 2, compared with picture 3.
    const ProgramRun run = xav({"check", "out.xav", "g1.gif", "g3.gif", "g3.gif", "g4.gif", "g5.gif"});
    EXPECT_EQ(run.exitCode, 1);
    unsigned x = 0, y = 0;
    bool found = false;
    for (y = 0; y < drawing_.height && !found; ++y)
        for (x = 0; x < drawing_.width && !found; ++x)
            found = drawing_.states[1][y * drawing_.width + x] != drawing_.states[2][y * drawing_.width + x];
    ASSERT_TRUE(found);
    --x;
    --y;
    const unsigned a = drawing_.states[1][y * drawing_.width + x] + kOffset,
                   b = drawing_.states[2][y * drawing_.width + x] + kOffset;
    EXPECT_TRUE(contains(run.err, "xav: out.xav: frame 1: state 1 differs from g3.gif: pixel (" + std::to_string(x) +
                                      ", " + std::to_string(y) + ") is colour " + std::to_string(a) + ", g3.gif has " +
                                      std::to_string(b) + "\n"))
        << run.err;
    // Each frame is judged from its own picture on: frame 2 stores picture
    // 3's bytes over g3 and shows g3, as listed, and the rest follow.
    EXPECT_FALSE(contains(run.err, "frame 2:")) << run.err;
    EXPECT_FALSE(contains(run.err, "frame 3:")) << run.err;
}

TEST_F(XavCli, CheckOfAnXorFileWithoutXorSaysSo) {
    build({"/x", "outx", "g1.gif+5"});
    const ProgramRun run = xav({"check", "outx.xav", "g1.gif+5"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        contains(run.err, "frame 1 plays right as an XOR frame: was the file built with /x? Check it with --xor"))
        << run.err;
    EXPECT_EQ(xav({"check", "--xor", "outx.xav", "g1.gif+5"}).exitCode, 0);
}

TEST_F(XavCli, CutShortFileNamesItsLastFrame) {
    Bytes file = dir_.read("out.xav");
    const std::size_t size = file.size();
    file.pop_back();
    dir_.write("cut.xav", file);
    const ProgramRun run = xav({"check", "cut.xav"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "xav: cut.xav: frame 4: its ")) << run.err;
    EXPECT_TRUE(contains(run.err, "run past the end of the file (" + std::to_string(size - 1) + " bytes)\n"))
        << run.err;
    // Checked along its pictures, the damaged frame is still named once.
    const ProgramRun played = xav({"check", "cut.xav", "g1.gif+5"});
    EXPECT_EQ(played.exitCode, 1);
    EXPECT_EQ(played.err, run.err);
}

// --- render ----------------------------------------------------------------

TEST_F(XavCli, PngStatesAreTheColourNumbers) {
    std::filesystem::create_directory(dir_.path() + "/frames");
    ProgramRun run = xav({"render", "out.xav", "--first", "g1.gif", "-o", "frames/%02d.png", "--reverse"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() + "/frames"), {}), 5);
    for (unsigned i = 0; i < kPictures; ++i) {
        const unsigned state = kPictures - 1 - i;  // file 0 is the last state
        char name[32];
        std::snprintf(name, sizeof name, "/frames/%02u.png", i);
        const std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + name);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].mode, "P");
        EXPECT_EQ(frames[0].indices, expectedIndices(state)) << name;
        EXPECT_EQ(frames[0].rgb, expectedRgb(state)) << name;
        ASSERT_GE(frames[0].palette.size(), 3u * 256);
        EXPECT_EQ(Bytes(frames[0].palette.begin() + 3 * 241, frames[0].palette.begin() + 3 * 242), (Bytes{1, 254, 48}));
    }

    run = xav({"render", "out.xav", "--first", "g1.gif", "-o", "two.png", "--frame", "2", "--scale", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<DecodedFrame> scaled = decodeWithPillow(dir_.path() + "/two.png");
    ASSERT_EQ(scaled.size(), 1u);
    EXPECT_EQ(scaled[0].width, 99u);
    EXPECT_EQ(scaled[0].rgb, expectedRgb(2, 3));
}

TEST_F(XavCli, PngOfPicturesInPlanes) {
    // Four planes of 1 bit and one of 1 bit: PNG bit depths 4 and 1.
    const Drawing sixteen = movingSquare(21, 7, 16, 3);
    const Drawing two = movingSquare(21, 7, 2, 3);
    for (unsigned k = 0; k < 3; ++k) {
        dir_.write("e" + std::to_string(k + 1) + ".pcx", pcxFileFor(planesOf(sixteen, k, 1, 4)));
        dir_.write("m" + std::to_string(k + 1) + ".pcx", pcxFileFor(planesOf(two, k, 1, 1)));
    }
    build({"e", "e1.pcx+3"});
    build({"m", "m1.pcx+3"});
    for (const auto& [name, drawing, entries] :
         std::vector<std::tuple<std::string, Drawing, std::size_t>>{{"e", sixteen, 16}, {"m", two, 2}}) {
        const ProgramRun run =
            xav({"render", name + ".xav", "--first", name + "1.pcx", "-o", name + ".png", "--frame", "2"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + "/" + name + ".png");
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].mode, "P");
        EXPECT_EQ(frames[0].indices, drawing.states[2]) << name;
        EXPECT_GE(frames[0].palette.size(), 3 * entries);
    }
    // The 16-colour table is the picture's own header palette.
    EXPECT_EQ(decodeWithPillow(dir_.path() + "/e.png")[0].palette.size() / 3, 16u);
}

TEST_F(XavCli, PngBoxesOutlineTheFrame) {
    const ProgramRun run =
        xav({"render", "out.xav", "--first", "g1.gif", "-o", "boxed.png", "--frame", "1", "--boxes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + "/boxed.png");
    ASSERT_EQ(frames.size(), 1u);
    // Frame 1's rectangle: x 2 to 10, y 1 to 5; its border is dashed white
    // and black, four pixels each (counted along x on the top and bottom
    // edges, along y on the sides), the rest the picture.
    Bytes expected = expectedRgb(1);
    for (unsigned y = 1; y <= 5; ++y)
        for (unsigned x = 2; x <= 10; ++x)
            if (y == 1 || y == 5 || x == 2 || x == 10) {
                const unsigned along = x == 2 || x == 10 ? y : x;
                const std::uint8_t level = along / 4 % 2 == 0 ? 0xFF : 0x00;
                const std::size_t at = 3 * (y * drawing_.width + x);
                expected[at] = expected[at + 1] = expected[at + 2] = level;
            }
    EXPECT_EQ(frames[0].rgb, expected);
}

TEST_F(XavCli, GifFramesShowEveryState) {
    // A picture repeated: its frame changes nothing and becomes a delay.
    dir_.write("g6.gif", dir_.read("g5.gif"));
    build({"/x", "outx", "g1.gif+6"});
    ProgramRun run = xav({"render", "outx.xav", "--xor", "--first", "g1.gif", "-o", "anim.gif", "--delay", "70"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + "/anim.gif");
    ASSERT_EQ(frames.size(), kPictures);
    for (unsigned k = 0; k < kPictures; ++k) {
        EXPECT_EQ(frames[k].width, drawing_.width);
        EXPECT_EQ(frames[k].rgb, expectedRgb(k)) << "state " << k;
        EXPECT_EQ(frames[k].durationMs, k + 1 < kPictures ? 70 : 140) << "state " << k;
    }
    unsigned width = 0, height = 0;
    Bytes first;
    ASSERT_TRUE(decodeFirstGifImage(dir_.path() + "/anim.gif", width, height, first));
    EXPECT_EQ(width, drawing_.width);
    EXPECT_EQ(first, expectedRgb(0));

    // Ping-pong back through the XOR frames: 0 1 2 3 4 4 3 2 1 (the still
    // picture adds its time), at twice the size.
    run = xav({"render", "outx.xav", "--xor", "--first", "g1.gif", "-o", "pp.gif", "--pingpong", "--scale", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    frames = decodeWithPillow(dir_.path() + "/pp.gif");
    const std::vector<unsigned> shown = {0, 1, 2, 3, 4, 3, 2, 1};
    ASSERT_EQ(frames.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(frames[i].rgb, expectedRgb(shown[i], 2)) << "step " << i;
}

TEST_F(XavCli, GifLeavesPixelsThatStayTransparent) {
    // A dot steps along a line: each later image's rectangle spans its old
    // and new place, and the pixels between stay as they were.
    const Bytes background = drawing_.states[0];
    for (unsigned k = 0; k < kPictures; ++k) {
        drawing_.states[k] = background;
        drawing_.states[k][7 * drawing_.width + 5 * k + 1] = 15;
        writeGif("g" + std::to_string(k + 1) + ".gif", drawing_.states[k]);
    }
    build({"dots", "g1.gif+5"});
    for (const char* order : {"--reverse", "--pingpong"}) {
        SCOPED_TRACE(order);
        const ProgramRun run = xav({"render", "dots.xav", "--first", "g1.gif", "-o", "dots.gif", order, "--force"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + "/dots.gif");
        const std::vector<unsigned> shown = order == std::string("--reverse")
                                                ? std::vector<unsigned>{4, 3, 2, 1, 0}
                                                : std::vector<unsigned>{0, 1, 2, 3, 4, 3, 2, 1};
        ASSERT_EQ(frames.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(frames[i].rgb, expectedRgb(shown[i])) << "step " << i;
        // Every image after the first has a transparent entry.
        const Bytes gif = dir_.read("dots.gif");
        unsigned transparent = 0, controls = 0;
        for (std::size_t i = 0; i + 4 < gif.size(); ++i)
            if (gif[i] == 0x21 && gif[i + 1] == 0xF9 && gif[i + 2] == 4) {
                ++controls;
                transparent += gif[i + 3] & 1;
            }
        EXPECT_EQ(controls, shown.size());
        EXPECT_EQ(transparent, shown.size() - 1);
    }
}

TEST_F(XavCli, GifPlaysAsOftenAsAsked) {
    // --loop counts plays; the file counts repeats after the first.
    for (const auto& [plays, repeats] : std::vector<std::pair<std::string, int>>{{"0", 0}, {"3", 2}, {"1", -1}}) {
        const ProgramRun run = xav({"render", "out.xav", "--first", "g1.gif", "-o", "l.gif", "--loop", plays});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + "/l.gif");
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].loop, repeats) << "--loop " << plays;
    }
    // One state is a still picture.
    ASSERT_EQ(xav({"render", "out.xav", "--first", "g1.gif", "-o", "still.gif", "--frame", "3"}).exitCode, 0);
    const std::vector<DecodedFrame> still = decodeWithPillow(dir_.path() + "/still.gif");
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].rgb, expectedRgb(3));
}

TEST_F(XavCli, PaletteOfAnotherPicture) {
    GifPicture other;
    other.width = 2;
    other.height = 1;
    other.pixels = {0, 1};
    other.globalTable = gifTestTable(16);
    std::reverse(other.globalTable.begin(), other.globalTable.end());
    dir_.write("other.gif", gifFile(other));
    const ProgramRun run =
        xav({"render", "out.xav", "--first", "g1.gif", "-o", "p.png", "--frame", "0", "--palette", "other.gif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + "/p.png");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].indices, expectedIndices(0));
    // Colour i of the first picture's table is now colour 15 - i of the other's.
    EXPECT_EQ(Bytes(frames[0].palette.begin() + 3 * 240, frames[0].palette.begin() + 3 * 241),
              (Bytes{15, 240, static_cast<std::uint8_t>((37 * 15 + 11) % 256)}));
    EXPECT_EQ(xav({"render", "out.xav", "--first", "g1.gif", "-o", "p.png", "--palette", "none.gif"}).exitCode, 1);
}

TEST_F(XavCli, RenderNeverWritesOverWhatItReads) {
    dir_.write("p1.png", dir_.read("g1.gif"));  // a first picture named like the outputs
    std::filesystem::create_symlink("out.xav", dir_.path() + "/link.html");
    struct Slip {
        std::vector<std::string> arguments;  // after "render out.xav"
        std::string line;
    };
    const Slip slips[] = {
        {{"--first", "g1.gif", "-o", "g1.gif"}, "xav: g1.gif: is the first picture, which render reads"},
        {{"--first", "G1.GIF", "-o", "g1.gif"}, "xav: g1.gif: is the first picture G1.GIF, which render reads"},
        {{"--first", "g1.gif", "--palette", "g2.gif", "-o", "g2.gif"},
         "xav: g2.gif: is the --palette picture, which render reads"},
        {{"--first", "g1.gif", "-o", "link.html"}, "xav: link.html: is the XAV file out.xav, which render reads"},
        {{"--first", "p1.png", "-o", "p%d.png"}, "xav: p1.png: is the first picture, which render reads"},
    };
    const Bytes xavBytes = dir_.read("out.xav"), g1 = dir_.read("g1.gif"), g2 = dir_.read("g2.gif");
    for (const Slip& slip : slips) {
        std::vector<std::string> arguments = {"render", "out.xav"};
        arguments.insert(arguments.end(), slip.arguments.begin(), slip.arguments.end());
        const ProgramRun run = xav(arguments);
        EXPECT_EQ(run.exitCode, 1) << slip.line;
        EXPECT_TRUE(contains(run.err, slip.line + "; give the output another name (nothing was written)\n")) << run.err;
    }
    EXPECT_EQ(dir_.read("out.xav"), xavBytes);
    EXPECT_EQ(dir_.read("g1.gif"), g1);
    EXPECT_EQ(dir_.read("g2.gif"), g2);
    EXPECT_EQ(dir_.read("p1.png"), g1);
    EXPECT_FALSE(dir_.exists("p0.png"));  // the sequence's files before the slip are taken away again
}

TEST_F(XavCli, FailuresLeaveNothingBehind) {
    const std::vector<std::string> before = dir_.files();
    // A folder that cannot be, since a file has its name.
    ProgramRun run = xav({"render", "out.xav", "--first", "g1.gif", "-o", "g1.gif/anim.gif"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "xav: g1.gif/anim.gif: cannot write: Not a directory")) << run.err;
    // A damaged file renders nothing.
    Bytes cut = dir_.read("out.xav");
    cut.pop_back();
    dir_.write("cut.xav", cut);
    run = xav({"render", "cut.xav", "--first", "g1.gif", "-o", "anim.gif"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "xav: cut.xav: damaged; nothing rendered")) << run.err;
    EXPECT_FALSE(dir_.exists("anim.gif"));
    // A first picture of other geometry.
    dir_.write("small.clp", clipFile(rawPicture(8, 4, 1, 1)));
    run = xav({"render", "out.xav", "--first", "small.clp", "-o", "anim.gif"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "the first picture 1 in 1 (small.clp)")) << run.err;
    // A sequence whose fourth file cannot be written puts none of them in
    // place: the files of an earlier rendering stay as they were.
    run = xav({"render", "out.xav", "--first", "g1.gif", "-o", "seq/%d.png", "--boxes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes earlier = dir_.read("seq/0.png");
    for (const char* name : {"seq/1.png", "seq/2.png", "seq/3.png", "seq/4.png"})
        std::filesystem::remove(dir_.path() + "/" + name);
    std::filesystem::create_directories(dir_.path() + "/seq/3.png");
    run = xav({"render", "out.xav", "--first", "g1.gif", "-o", "seq/%d.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "xav: seq/3.png: cannot write: Is a directory")) << run.err;
    EXPECT_EQ(dir_.read("seq/0.png"), earlier);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/seq/2.png"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() + "/seq"), {}), 2);  // 0.png and 3.png
    std::vector<std::string> after = dir_.files();
    std::erase(after, "cut.xav");
    std::erase(after, "small.clp");
    EXPECT_EQ(after, before);
}

TEST_F(XavCli, PageHoldsTheFile) {
    const ProgramRun run = xav({"render", "out.xav", "--first", "g1.gif", "-o", "walk.html"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes page = dir_.read("walk.html");
    const std::string text(page.begin(), page.end());
    EXPECT_TRUE(contains(text, "<title>out.xav")) << text.substr(0, 400);
    EXPECT_FALSE(contains(text, "src=\"http"));
}

// --- what check and render say in the end ------------------------------------

std::string lastLine(const std::string& text) {
    const std::size_t end = text.empty() || text.back() != '\n' ? text.size() : text.size() - 1;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos || start >= end ? 0 : start + 1,
                       end - (start == std::string::npos || start >= end ? 0 : start + 1));
}

struct SummaryCase {
    const char* name;
    std::vector<std::string> build;  // flipr's arguments
    std::vector<std::string> check;  // xav check's
    std::string last;                // the last line on standard error
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class XavCheckSummary : public XavCli, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(XavCheckSummary, FailingCheckEndsWithOneLine) {
    if (!GetParam().build.empty()) build(GetParam().build);
    std::vector<std::string> arguments = {"check"};
    arguments.insert(arguments.end(), GetParam().check.begin(), GetParam().check.end());
    const ProgramRun run = xav(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(lastLine(run.err), GetParam().last) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, XavCheckSummary,
    ::testing::Values(
        SummaryCase{"xor_checked_as_stored",
                    {"/x", "outx", "g1.gif+5"},
                    {"outx.xav", "g1.gif+5"},
                    "xav: outx.xav: 4 of 4 states differ from their pictures; all of them play right as XOR frames: "
                    "check with --xor"},
        SummaryCase{"stored_checked_as_xor",
                    {},
                    {"--xor", "out.xav", "g1.gif+5"},
                    "xav: out.xav: 4 of 4 states differ from their pictures (and 4 playing backwards); all of them "
                    "play right as stored frames: check without --xor"},
        SummaryCase{"every_other_left_out",
                    {"/2", "half", "g1.gif+5"},
                    {"half.xav", "g1.gif+5"},
                    "xav: half.xav: 1 of 2 states differs from their pictures; these pictures fit /2: `xav check "
                    "half.xav /2 g1.gif+5`"},
        SummaryCase{"every_other_pattern_quoted",
                    {"/x", "/2", "half", "g1.gif+5"},
                    {"--xor", "half.xav", "g*.gif"},
                    "xav: half.xav: 1 of 2 states differs from their pictures (and 1 playing backwards); these "
                    "pictures fit /2: `xav check --xor half.xav /2 'g*.gif'`"},
        SummaryCase{"one_picture_wrong",
                    {},
                    {"out.xav", "g1.gif", "g3.gif", "g3.gif", "g4.gif", "g5.gif"},
                    "xav: out.xav: 1 of 4 states differs from their pictures"},
        SummaryCase{"too_few_pictures", {}, {"out.xav", "g1.gif+4"}, "xav: out.xav: 1 problem"}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

TEST_F(XavCli, DamagedFileEndsWithItsCount) {
    Bytes file = dir_.read("out.xav");
    file.insert(file.end(), {1, 2, 3});
    dir_.write("bad.xav", file);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"check", "bad.xav"}, {"check", "bad.xav", "g1.gif+5"}}) {
        const ProgramRun run = xav(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(lastLine(run.err), "xav: bad.xav: damaged (1 problem)") << run.err;
    }
}

TEST_F(XavCli, OtherColourTablesAreNamedOnceAndFailTheCheck) {
    GifPicture g;
    g.width = static_cast<std::uint16_t>(drawing_.width);
    g.height = static_cast<std::uint16_t>(drawing_.height);
    g.globalTable = gifTestTable(16);
    std::reverse(g.globalTable.begin(), g.globalTable.end());
    for (unsigned k : {2u, 4u}) {
        g.pixels = drawing_.states[k];
        dir_.write("g" + std::to_string(k + 1) + ".gif", gifFile(g));
    }
    build({"out", "g1.gif+5"});
    const std::string note =
        "xav: 2 of 5 pictures have another colour table than the first: flipr compares colour numbers only, so "
        "they play with the first picture's colours \xE2\x80\x94 `xav prepare` gives them one table\n";
    const ProgramRun checked = xav({"check", "out.xav", "g1.gif+5"});
    EXPECT_EQ(checked.exitCode, 1);  // every state matches its picture's numbers
    EXPECT_EQ(checked.err, note);
    EXPECT_TRUE(checked.out.empty()) << checked.out;
    const ProgramRun rendered = xav({"render", "out.xav", "g1.gif+5", "-o", "anim.gif"});
    EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ(rendered.err, note);
}

TEST_F(XavCli, RenderGivenThePicturesSaysWhenItWillNotShowThem) {
    build({"/x", "outx", "g1.gif+5"});
    build({"/2", "half", "g1.gif+5"});
    struct Case {
        std::vector<std::string> arguments;  // after "render"
        std::string err;
    };
    const Case cases[] = {
        {{"out.xav", "g1.gif+5", "-o", "a.gif"}, ""},
        {{"outx.xav", "--xor", "g1.gif+5", "-o", "a.gif"}, ""},
        {{"half.xav", "/2", "g1.gif+5", "-o", "a.html"}, ""},
        {{"outx.xav", "g1.gif+5", "-o", "a.gif"},
         "xav: outx.xav: plays its pictures right only as XOR frames: was it built with /x? Render it with --xor\n"},
        {{"out.xav", "--xor", "g1.gif+5", "-o", "a.gif"},
         "xav: out.xav: plays its pictures right only as stored frames: render it without --xor\n"},
        {{"half.xav", "g1.gif+5", "-o", "a.gif"},
         "xav: half.xav: 5 pictures given for 2 frames: the file needs 3; these pictures fit /2: `xav check half.xav "
         "/2 g1.gif+5`\n"},
        {{"out.xav", "g1.gif", "g3.gif", "g3.gif", "g4.gif", "g5.gif", "-o", "a.gif"},
         "xav: out.xav: 1 of 4 states differs from their pictures: `xav check out.xav g1.gif g3.gif g3.gif g4.gif "
         "g5.gif` names them\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"render"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = xav(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, c.err) << c.arguments[0] << " " << c.arguments[1];
        EXPECT_TRUE(contains(run.out, "wrote a.")) << run.out;
    }
    // The first of the pictures is the first picture; none of them is written over.
    EXPECT_EQ(xav({"render", "out.xav", "-o", "a.gif"}).exitCode, 2);
    const Bytes g3 = dir_.read("g3.gif");
    const ProgramRun slip = xav({"render", "out.xav", "g1.gif+5", "-o", "g3.gif"});
    EXPECT_EQ(slip.exitCode, 1);
    EXPECT_TRUE(contains(slip.err, "xav: g3.gif: is one of the pictures, which render reads")) << slip.err;
    EXPECT_EQ(dir_.read("g3.gif"), g3);
}

TEST_F(XavCli, RenderSaysWhatItWrote) {
    std::filesystem::create_directory(dir_.path() + "/frames");
    struct Case {
        std::vector<std::string> output;  // after "render out.xav --first g1.gif"
        std::vector<std::string> files;
        std::string what;
    };
    const Case cases[] = {
        {{"-o", "walk.gif"}, {"walk.gif"}, "wrote walk.gif: 5 images"},
        {{"-o", "still.gif", "--frame", "2"}, {"still.gif"}, "wrote still.gif: 1 image"},
        {{"-o", "frames/%03d.png"},
         {"frames/000.png", "frames/001.png", "frames/002.png", "frames/003.png", "frames/004.png"},
         "wrote frames/000.png to frames/004.png: 5 pictures"},
        {{"-o", "one.png", "--frame", "3"}, {"one.png"}, "wrote one.png: 1 picture"},
        {{"-o", "walk.html"}, {"walk.html"}, "wrote walk.html: a page playing 4 frames"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"render", "out.xav", "--first", "g1.gif"};
        arguments.insert(arguments.end(), c.output.begin(), c.output.end());
        const ProgramRun run = xav(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::uintmax_t bytes = 0;
        for (const std::string& file : c.files) bytes += std::filesystem::file_size(dir_.path() + "/" + file);
        // Thousands apart by commas, as in 17,223.
        const std::string digits = std::to_string(bytes);
        std::string grouped;
        for (std::size_t i = 0; i < digits.size(); ++i)
            grouped += std::string(i != 0 && (digits.size() - i) % 3 == 0 ? "," : "") + digits[i];
        EXPECT_EQ(run.out, c.what + ", " + grouped + " bytes\n");
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
    // The page is the one that crosses a thousand.
    EXPECT_GT(std::filesystem::file_size(dir_.path() + "/walk.html"), 1000u);
}

TEST_F(XavCli, InfoGivesFliprsMeanFrame) {
    // Aligned frames: flipr counts the alignment in, and truncates.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"mean"}, {"/d:1", "mean"}, {"/x", "/d:3", "mean"}}) {
        std::vector<std::string> arguments = options;
        arguments.push_back("g1.gif+5");
        const RunResult built = runFlipr(arguments, dir_.path());
        ASSERT_EQ(built.exitCode, 0) << built.output;
        const std::string said = "Each frame is an average of ";
        const std::size_t at = built.output.find(said);
        ASSERT_NE(at, std::string::npos) << built.output;
        const std::string mean =
            built.output.substr(at + said.size(), built.output.find(' ', at + said.size()) - at - said.size());
        const ProgramRun info = xav({"info", "mean.xav"});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_TRUE(contains(info.out, "; a frame is " + mean + " bytes on average, as flipr counts it\n")) << info.out;
        EXPECT_TRUE(contains(xav({"info", "--json", "mean.xav"}).out, "\"meanFrameBytes\":" + mean + ",")) << mean;
    }
}

TEST_F(XavCli, PicturesGivenAsTheFileAreNamed) {
    ASSERT_EQ(xav({"render", "out.xav", "--first", "g1.gif", "-o", "state.png", "--frame", "0"}).exitCode, 0);
    ASSERT_EQ(xav({"render", "out.xav", "--first", "g1.gif", "-o", "anim.gif"}).exitCode, 0);
    dir_.write("photo.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"g1.gif", "xav: g1.gif is a GIF picture, not an XAV file\n"},
        {"anim.gif",
         "xav: anim.gif is a GIF picture, not an XAV file\nxav: anim.gif holds 5 images; flipr reads only the first: "
         "`xav prepare anim.gif -o f%03d.gif` gives one picture each\n"},
        {"state.png",
         "xav: state.png is a PNG picture, not an XAV file\nxav: state.png is a PNG picture: flipr does not read "
         "PNG; `xav prepare` turns it into GIF\n"},
        {"photo.jpg",
         "xav: photo.jpg is a JPEG picture, not an XAV file\nxav: photo.jpg is a JPEG picture: flipr does not read "
         "JPEG; `xav prepare` turns it into GIF\n"},
    };
    for (const auto& [name, err] : cases)
        for (const char* command : {"info", "check"}) {
            const ProgramRun run = xav({command, name});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, err) << command;
        }
    // A damaged XAV file is not called a picture, even where it starts like one.
    Bytes cut = dir_.read("out.xav");
    cut.resize(20);
    dir_.write("cut.xav", cut);
    EXPECT_TRUE(contains(xav({"info", "cut.xav"}).err, "xav: cut.xav: not an XAV file, or cut short"));

    // Among the pictures of a check, each such picture is named once.
    dir_.write("g2.png", dir_.read("state.png"));
    const ProgramRun run = xav({"check", "out.xav", "anim.gif", "g2.png", "g3.gif", "g4.gif", "g5.gif"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "xav: anim.gif holds 5 images; flipr reads only the first")) << run.err;
    EXPECT_TRUE(contains(run.err, "xav: out.xav: frame 1: cannot compare with g2.png: ")) << run.err;
    EXPECT_TRUE(contains(run.err,
                         "xav: g2.png is a PNG picture: flipr does not read PNG; `xav prepare` turns it "
                         "into GIF\n"))
        << run.err;
}

// --- pictures --------------------------------------------------------------

TEST_F(XavCli, PicturesListsTheRunAndFlagsItsFaults) {
    ProgramRun run = xav({"pictures", "g1.gif+5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "   1  g1.gif  GIF   33x12     8 bits x 1  colours ")) << run.out;
    EXPECT_TRUE(contains(run.out, "5 pictures, 4 frames; memory: about ")) << run.out;
    EXPECT_TRUE(contains(run.out, "fits without /s")) << run.out;

    run = xav({"pictures", "/2", "g1.gif+7"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.out, "(/2 uses 4 of the 7 names)")) << run.out;
    EXPECT_TRUE(contains(run.err, "xav: g6.gif: no such file")) << run.err;
}

}  // namespace
}  // namespace flipr::test

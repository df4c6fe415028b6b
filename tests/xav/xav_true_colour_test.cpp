// True-colour pictures (8 bits x 3 or 4 planes, the PCX that most programs
// write for true colour) through xav: PNG pixel for pixel, GIF and FLIC
// through one table of the palette core, other deep layouts refused by every
// output alike, and pictures too large for the modelled machine named so.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/flic_reader.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/xav/xav_test_support.h"

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr unsigned kWidth = 23, kHeight = 9, kPictures = 4;

// Picture k's colours, top line first. Few colours: a background of 12
// and a square of one more moving over it; many: a background of hundreds
// that shifts its blue from picture to picture, and a square of its own.
Bytes sourceRgb(unsigned k, bool manyColours) {
    Bytes rgb;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const bool square = x >= 2 + 4 * k && x < 8 + 4 * k && y >= 2 && y < 6;
            if (square) {
                rgb.insert(rgb.end(), {250, static_cast<std::uint8_t>(manyColours ? 10 * k + x : 30), 7});
            } else if (manyColours) {
                rgb.insert(rgb.end(), {static_cast<std::uint8_t>(11 * x), static_cast<std::uint8_t>(28 * y),
                                       static_cast<std::uint8_t>((x * y * 5 + 3 + 17 * k) % 256)});
            } else {
                const unsigned band = (x / 4 + y) % 12;
                rgb.insert(rgb.end(), {static_cast<std::uint8_t>(20 * band + 1), static_cast<std::uint8_t>(200 - band),
                                       static_cast<std::uint8_t>(band * band)});
            }
        }
    return rgb;
}

// The picture as a true-colour PCX holds it: plane 0 red, 1 green, 2 blue,
// rows bottom-up; a fourth plane of bytes that change from picture to
// picture, which nothing may show.
RawPicture trueColourPlanes(const Bytes& rgb, unsigned k, std::uint8_t planes) {
    RawPicture p = rawPicture(kWidth, kHeight, 8, planes);
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const int row = static_cast<int>(kHeight - 1 - y), column = static_cast<int>(x);
            for (int c = 0; c < 3; ++c) p.at(c, row, column) = rgb[3 * (y * kWidth + x) + static_cast<unsigned>(c)];
            if (planes == 4) p.at(3, row, column) = static_cast<std::uint8_t>(x * 7 + y + 40 * k);
        }
    return p;
}

class TrueColour : public ::testing::Test {
protected:
    // Pictures NAME1.pcx ... and NAME.xav built from them by flipr. Lines are
    // padded to even lengths, as the usual writers pad them.
    void makeSequence(const std::string& name, std::uint8_t planes, bool manyColours,
                      const std::vector<std::string>& options = {}) {
        for (unsigned k = 0; k < kPictures; ++k)
            dir_.write(name + std::to_string(k + 1) + ".pcx",
                       pcxFileFor(trueColourPlanes(sourceRgb(k, manyColours), k, planes), kWidth + 1));
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {name, name + "1.pcx+" + std::to_string(kPictures)});
        const RunResult run = runFlipr(arguments, dir_.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    ProgramRun xav(const std::vector<std::string>& arguments) { return runXav(arguments, dir_.path()); }

    ScratchDir dir_;
};

TEST_F(TrueColour, PngShowsEveryStatePixelForPixel) {
    struct Case {
        std::uint8_t planes;
        std::vector<std::string> options;  // flipr's
        std::vector<std::string> render;   // xav render's
    };
    for (const Case& c : std::vector<Case>{{3, {}, {}}, {4, {}, {}}, {4, {"/x"}, {"--xor", "--reverse"}}}) {
        const std::string name = "p" + std::to_string(c.planes) + (c.options.empty() ? "s" : "x");
        SCOPED_TRACE(name);
        makeSequence(name, c.planes, true, c.options);
        std::vector<std::string> arguments = {"render",       name + ".xav", "--first",
                                              name + "1.pcx", "-o",          name + "-%d.png"};
        arguments.insert(arguments.end(), c.render.begin(), c.render.end());
        const ProgramRun run = xav(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const bool reverse = !c.render.empty();
        for (unsigned i = 0; i < kPictures; ++i) {
            const unsigned state = reverse ? kPictures - 1 - i : i;
            const std::vector<DecodedFrame> frames =
                decodeWithPillow(dir_.path() + "/" + name + "-" + std::to_string(i) + ".png");
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].mode, "RGB");
            EXPECT_EQ(frames[0].rgb, sourceRgb(state, true)) << "picture " << i;
        }
    }
    // Scaled, with the frame's box drawn over the colours.
    makeSequence("b", 3, false);
    const ProgramRun run =
        xav({"render", "b.xav", "--first", "b1.pcx", "-o", "big.png", "--frame", "2", "--scale", "2", "--boxes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + "/big.png");
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].width, 2 * kWidth);
    const Bytes source = sourceRgb(2, false);
    // Frame 2's rectangle covers the square of pictures 1 and 2: x 6 to 15,
    // y 2 to 5, dashed from its top-left corner (dark from x 12, light from
    // x 16 of the doubled picture); the rest of the picture is its own.
    const auto at = [&](unsigned x, unsigned y) {
        return Bytes(frames[0].rgb.begin() + 3 * (y * 2 * kWidth + x),
                     frames[0].rgb.begin() + 3 * (y * 2 * kWidth + x) + 3);
    };
    EXPECT_EQ(at(12, 4), (Bytes{0, 0, 0}));
    EXPECT_EQ(at(16, 4), (Bytes{255, 255, 255}));
    for (const auto& [x, y] : std::vector<std::pair<unsigned, unsigned>>{{0, 0}, {45, 17}, {20, 8}})
        EXPECT_EQ(at(x, y), Bytes(source.begin() + 3 * (y / 2 * kWidth + x / 2),
                                  source.begin() + 3 * (y / 2 * kWidth + x / 2) + 3));
}

// Every frame of a GIF as Pillow composites it, and the colours they use.
std::set<std::uint32_t> coloursOf(const std::vector<DecodedFrame>& frames) {
    std::set<std::uint32_t> colours;
    for (const DecodedFrame& f : frames)
        for (std::size_t i = 0; i + 2 < f.rgb.size(); i += 3)
            colours.insert(std::uint32_t{f.rgb[i]} << 16 | std::uint32_t{f.rgb[i + 1]} << 8 | f.rgb[i + 2]);
    return colours;
}

TEST_F(TrueColour, GifOfFewColoursIsExact) {
    makeSequence("f", 4, false);
    const ProgramRun run = xav({"render", "f.xav", "--first", "f1.pcx", "-o", "f.gif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(
        run.err,
        "xav: note: f.gif: the pictures are true colour (red, green, blue; the 4th plane not shown); its 4 states "
        "hold 13 colours, all kept exactly in one colour table\n");
    const std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + "/f.gif");
    ASSERT_EQ(frames.size(), kPictures);
    for (unsigned k = 0; k < kPictures; ++k) EXPECT_EQ(frames[k].rgb, sourceRgb(k, false)) << "state " << k;
}

TEST_F(TrueColour, GifOfManyColoursHasOneCloseTable) {
    makeSequence("m", 3, true);
    std::set<std::uint32_t> source;
    for (unsigned k = 0; k < kPictures; ++k) {
        const Bytes rgb = sourceRgb(k, true);
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            source.insert(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    }
    ASSERT_GT(source.size(), 256u);

    const ProgramRun run = xav({"render", "m.xav", "--first", "m1.pcx", "-o", "m.gif", "--pingpong"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err,
              "xav: note: m.gif: the pictures are true colour (red, green, blue); its 4 states hold more than 256 "
              "colours: one table of 256, made for the whole animation, shows them nearly (PNG output keeps every "
              "colour)\n");
    const std::vector<DecodedFrame> frames = decodeWithPillow(dir_.path() + "/m.gif");
    ASSERT_EQ(frames.size(), 2 * kPictures - 2);
    EXPECT_LE(coloursOf(frames).size(), 256u);
    // Each pixel close to its source; played back, a state shows as it did.
    long worst = 0, total = 0;
    for (unsigned step = 0; step < frames.size(); ++step) {
        const unsigned k = step < kPictures ? step : 2 * kPictures - 2 - step;
        const Bytes want = sourceRgb(k, true);
        ASSERT_EQ(frames[step].rgb.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const long d = std::labs(long{frames[step].rgb[i]} - want[i]);
            worst = std::max(worst, d);
            total += d;
        }
        if (k != step) {
            EXPECT_EQ(frames[step].rgb, frames[k].rgb) << "step " << step;
        }
    }
    EXPECT_LE(worst, 24);
    EXPECT_LE(total / long(frames.size() * kWidth * kHeight * 3), 4);
}

TEST_F(TrueColour, FlicIsMappedLikeGif) {
    makeSequence("c", 3, false);
    const ProgramRun run = xav({"render", "c.xav", "--first", "c1.pcx", "-o", "c.flc"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err,
                         "xav: note: c.flc: the pictures are true colour (red, green, blue); its 4 states "
                         "hold 13 colours, all kept exactly in one colour table"))
        << run.err;
    FlicFile file;
    std::string error;
    ASSERT_TRUE(readFlic(dir_.read("c.flc"), file, error)) << error;
    ASSERT_EQ(file.frames.size(), kPictures + 1);  // and the ring frame
    for (unsigned k = 0; k <= kPictures; ++k)
        EXPECT_EQ(flicRgb(file.frames[k]), sourceRgb(k % kPictures, false)) << "frame " << k;
}

TEST_F(TrueColour, OtherDeepLayoutsAreRefusedByEveryOutput) {
    struct Layout {
        std::uint8_t bits, planes;
        std::string words;
    };
    for (const Layout& layout : std::vector<Layout>{{8, 2, "8 bits x 2 planes: 16-bit"},
                                                    {4, 4, "4 bits x 4 planes: 16-bit"},
                                                    {8, 5, "8 bits x 5 planes: 40-bit"}}) {
        SCOPED_TRACE(layout.words);
        RawPicture p = rawPicture(16, 8, layout.bits, layout.planes, 3);
        dir_.write("d1.pcx", pcxFileFor(p));
        p.data[5] = 9;
        dir_.write("d2.pcx", pcxFileFor(p));
        ASSERT_EQ(runFlipr({"deep", "d1.pcx", "d2.pcx"}, dir_.path()).exitCode, 0);
        for (const char* out : {"o.gif", "o-%d.png", "o.html", "o.flc", "o.fli"}) {
            const ProgramRun run = xav({"render", "deep.xav", "--first", "d1.pcx", "-o", out});
            EXPECT_EQ(run.exitCode, 1) << out;
            EXPECT_EQ(run.err, "xav: deep.xav: its pictures are " + layout.words +
                                   " colour numbers, which no colour table can show (colour numbers of up to 8 bits "
                                   "can be shown, and 8 bits x 3 or 4 planes as true colour); nothing rendered\n")
                << out;
        }
        EXPECT_EQ(dir_.files(), (std::vector<std::string>{"d1.pcx", "d2.pcx", "deep.xav"}));
    }
}

TEST_F(TrueColour, PaletteOptionIsTheTableOrRefused) {
    makeSequence("t", 3, false);
    // A table to map to: an 8-bit PCX without a trailer has the readers'
    // default 256.
    RawPicture single = rawPicture(1, 1, 8, 1, 0);
    dir_.write("pal.pcx", pcxFileFor(single));
    ProgramRun run = xav({"render", "t.xav", "--first", "t1.pcx", "-o", "t.gif", "--palette", "pal.pcx"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "its 4 states are mapped to the 256 colours of pal.pcx")) << run.err;
    for (const std::vector<std::string>& output : {std::vector<std::string>{"t.png", "--frame", "0"}, {"t.html"}}) {
        std::vector<std::string> arguments = {"render", "t.xav", "--first", "t1.pcx", "--palette", "pal.pcx", "-o"};
        arguments.insert(arguments.end(), output.begin(), output.end());
        run = xav(arguments);
        EXPECT_EQ(run.exitCode, 2) << output[0];
        EXPECT_EQ(run.err, "xav: --palette has no effect on true-colour pictures, which " +
                               std::string(output[0] == "t.png" ? "PNG pictures" : "a page") +
                               " show as they are; leave it out\n");
    }
    run = xav({"render", "t.xav", "--first", "t1.pcx", "-o", "u.gif", "--palette", "t2.pcx"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "xav: t2.pcx: a true-colour or deeper picture has no colour table to take\n");
}

TEST_F(TrueColour, PicturesListsThemAsTrueColour) {
    makeSequence("a", 3, false);
    makeSequence("b", 4, false);
    const ProgramRun run = xav({"pictures", "a1.pcx", "b1.pcx"});
    EXPECT_TRUE(contains(run.out, "a1.pcx  PCX   23x9      8 bits x 3  true colour (red, green, blue)\n")) << run.out;
    EXPECT_TRUE(contains(run.out,
                         "b1.pcx  PCX   23x9      8 bits x 4  true colour (red, green, blue; the 4th plane "
                         "not shown)\n"))
        << run.out;
}

// The header alone: the readers ask for the picture's memory before they
// read a line.
Bytes pcxHeaderOnly(std::uint16_t width, std::uint16_t height, std::uint8_t bits, std::uint8_t planes) {
    PcxHeader h;
    h.bitsPerPixel = bits;
    h.planes = planes;
    h.xmax = static_cast<std::uint16_t>(width - 1);
    h.ymax = static_cast<std::uint16_t>(height - 1);
    h.bytesPerLine = static_cast<std::uint16_t>((width * bits + 7) / 8);
    return pcxBytes(h, Bytes(64, 0));
}

TEST_F(TrueColour, PicturesTooLargeForTheMachineSaySo) {
    struct Case {
        std::string name;
        Bytes file;
        std::string size;
    };
    for (const Case& c : std::vector<Case>{
             {"vga.pcx", pcxHeaderOnly(640, 480, 8, 3), "a 640x480 picture of 8 bits x 3 planes takes 921,600 bytes"},
             // Beyond the 16-bit sizes of a picture block, which its reader
             // refuses as it stands.
             {"huge.pcx", pcxHeaderOnly(1000, 1000, 8, 4),
              "a 1000x1000 picture of 8 bits x 4 planes takes 4,000,000 bytes"},
             {"wide.pcx", pcxHeaderOnly(900, 700, 8, 1), "a 900x700 picture of 8 bits x 1 plane takes 630,000 bytes"},
             // The first image's size, past the screen's table and a comment.
             // clang-format off
             {"big.gif",
              {'G', 'I', 'F', '8', '9', 'a', 100, 0, 100, 0, 0x80, 0, 0,  // a 100x100 screen, 2 colours
               0, 0, 0, 255, 255, 255,                                    // its table
               0x21, 0xFE, 3, 'a', 'b', 'c', 0,                           // a comment
               0x2C, 0, 0, 0, 0, 0xE8, 0x03, 0x20, 0x03, 0,               // a 1000x800 image
               2},
              "a 1000x800 picture of 8 bits x 1 plane takes 800,000 bytes"},
             // clang-format on
         }) {
        SCOPED_TRACE(c.name);
        dir_.write(c.name, c.file);
        const ProgramRun run = xav({"pictures", c.name, c.name});
        EXPECT_EQ(run.exitCode, 1);
        const std::string line = "xav: " + c.name + ": too large for the modelled machine's memory: " + c.size +
                                 ", and the machine (640 KB) has ";
        EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
        EXPECT_TRUE(contains(run.err, " bytes free for it\n")) << run.err;
    }
    // The same words where render reads its first picture.
    makeSequence("r", 3, false);
    const ProgramRun run = xav({"render", "r.xav", "--first", "vga.pcx", "-o", "r.gif"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("xav: vga.pcx: too large for the modelled machine's memory: a 640x480 picture", 0), 0u)
        << run.err;
}

}  // namespace
}  // namespace flipr::test

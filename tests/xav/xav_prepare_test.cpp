// xav prepare end to end: frames of every input kind become pictures with
// one colour table. Each test states its frames, so it knows every pixel:
// the pictures written are decoded by Pillow (and flipr's own readers) and
// compared exactly, and animated GIFs are checked against the frames they
// were made from by independent optimisers (gifsicle, ImageMagick).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "player/picture_run.h"
#include "prepare/prepare.h"
#include "tests/support/clip_writer.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/support/pic_writer.h"
#include "tests/support/png_file.h"
#include "tests/xav/xav_test_support.h"

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool haveTool(const std::string& name) {
    return runProgram("/bin/sh", {"-c", "command -v " + name + " >/dev/null"}, ".").exitCode == 0;
}

// A colour as the display shows it: 6 bits a channel, widened again.
Bytes displayed(Bytes rgb) {
    for (auto& v : rgb) v = prepare::displayLevel(v);
    return rgb;
}

// "f001.gif" ... for `count` pictures from 1.
std::vector<std::string> numbered(const std::string& before, const std::string& after, unsigned count) {
    std::vector<std::string> names;
    for (unsigned k = 1; k <= count; ++k) {
        std::string digits = std::to_string(k);
        names.push_back(before + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits + after);
    }
    return names;
}

// Pictures drawn with letters: each letter a colour of `colours`.
using Colours = std::map<char, Rgb>;

Bytes lettersRgb(const std::string& rows, const Colours& colours) {
    Bytes rgb;
    for (const char c : rows) {
        if (c == '/') continue;
        const Rgb& colour = colours.at(c);
        rgb.insert(rgb.end(), {colour.r, colour.g, colour.b});
    }
    return rgb;
}

class Prepare : public ::testing::Test {
protected:
    ProgramRun xav(const std::vector<std::string>& arguments) { return runXav(arguments, dir_.path()); }

    ProgramRun prepare(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "prepare");
        return xav(arguments);
    }

    // The RGB of each picture, through Pillow.
    std::vector<Bytes> decoded(const std::vector<std::string>& names) {
        std::vector<Bytes> frames;
        for (const std::string& name : names) {
            const std::vector<DecodedFrame> f = decodeWithPillow(dir_.path() + "/" + name);
            EXPECT_EQ(f.size(), 1u) << name;
            frames.push_back(f.empty() ? Bytes{} : f[0].rgb);
        }
        return frames;
    }

    ScratchDir dir_;
};

// --- PNG of every colour type and depth -------------------------------------

struct PngCase {
    const char* name;
    std::uint8_t colourType, bitDepth;
    bool transparency;  // a tRNS chunk (key colour or palette alphas)
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

class PreparePng : public Prepare, public ::testing::WithParamInterface<PngCase> {};

// A 5x3 picture (rows that end inside a byte for the small depths) whose
// samples run through the depth's whole range; the expected colours are
// worked out here from the samples, over the background 102030.
TEST_P(PreparePng, EveryPixelAsItsSamplesSay) {
    const PngCase& c = GetParam();
    PngPicture png;
    png.width = 5;
    png.height = 3;
    png.colourType = c.colourType;
    png.bitDepth = c.bitDepth;
    const unsigned channels = pngChannels(c.colourType);
    const unsigned top = (1u << c.bitDepth) - 1;
    const unsigned pixels = png.width * png.height;
    for (unsigned i = 0; i < pixels; ++i)
        for (unsigned ch = 0; ch < channels; ++ch)
            png.samples.push_back(static_cast<std::uint16_t>((i * 7 + ch * 5) * (top / 14 + 1) % (top + 1)));
    const double background[3] = {0x10, 0x20, 0x30};
    if (c.colourType == 3) {
        for (unsigned e = 0; e <= top; ++e)
            png.palette.insert(png.palette.end(),
                               {static_cast<std::uint8_t>(e * 17), static_cast<std::uint8_t>(255 - e),
                                static_cast<std::uint8_t>(e * 91)});
        if (c.transparency)
            for (unsigned e = 0; e <= top && e < 3; ++e) png.trns.push_back(static_cast<std::uint8_t>(e * 100));
    } else if (c.transparency) {
        // The key colour: the first pixel's samples, as 16-bit fields.
        for (unsigned ch = 0; ch < channels; ++ch)
            png.trns.insert(png.trns.end(), {static_cast<std::uint8_t>(png.samples[ch] >> 8),
                                             static_cast<std::uint8_t>(png.samples[ch])});
    }
    dir_.write("in.png", pngFile(png));

    Bytes expected;
    for (unsigned i = 0; i < pixels; ++i) {
        const std::uint16_t* s = png.samples.data() + i * channels;
        double rgb[3], alpha = 1;
        if (c.colourType == 3) {
            for (int k = 0; k < 3; ++k) rgb[k] = png.palette[3 * s[0] + k];
            if (s[0] < png.trns.size()) alpha = png.trns[s[0]] / 255.0;
        } else {
            const bool grey = c.colourType == 0 || c.colourType == 4;
            for (int k = 0; k < 3; ++k) rgb[k] = s[grey ? 0 : k] * 255.0 / top;
            if (c.colourType == 4 || c.colourType == 6) alpha = s[channels - 1] / static_cast<double>(top);
            if (c.transparency && std::equal(s, s + channels, png.samples.data())) alpha = 0;
        }
        for (int k = 0; k < 3; ++k)
            expected.push_back(static_cast<std::uint8_t>(std::lround(rgb[k] * alpha + background[k] * (1 - alpha))));
    }

    const ProgramRun run = prepare({"in.png", "-o", "f%03d.gif", "--background", "102030"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "lossless: every pixel keeps its own colour")) << run.out;
    EXPECT_EQ(decoded({"f001.gif"}), std::vector<Bytes>{expected});
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PreparePng,
                         ::testing::Values(PngCase{"grey1", 0, 1, false}, PngCase{"grey2", 0, 2, false},
                                           PngCase{"grey4", 0, 4, false}, PngCase{"grey8", 0, 8, false},
                                           PngCase{"grey16", 0, 16, false}, PngCase{"grey8_key", 0, 8, true},
                                           PngCase{"grey2_key", 0, 2, true}, PngCase{"rgb8", 2, 8, false},
                                           PngCase{"rgb16", 2, 16, false}, PngCase{"rgb8_key", 2, 8, true},
                                           PngCase{"rgb16_key", 2, 16, true}, PngCase{"palette1", 3, 1, false},
                                           PngCase{"palette2", 3, 2, false}, PngCase{"palette4", 3, 4, false},
                                           PngCase{"palette8", 3, 8, false}, PngCase{"palette4_alphas", 3, 4, true},
                                           PngCase{"grey_alpha8", 4, 8, false}, PngCase{"grey_alpha16", 4, 16, false},
                                           PngCase{"rgba8", 6, 8, false}, PngCase{"rgba16", 6, 16, false}),
                         [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// --- Animated GIFs composited as browsers show them -------------------------

// Letters of the global table (entries 0-3) and of the local one (0-7, in
// another order and with colours of its own); '.' is the background.
const Colours kLetters = {{'A', {200, 0, 0}},     {'B', {0, 200, 0}},   {'C', {0, 0, 200}},
                          {'D', {200, 200, 200}}, {'E', {250, 250, 0}}, {'F', {0, 250, 250}},
                          {'G', {120, 60, 30}},   {'H', {30, 60, 120}}, {'.', {0x10, 0x20, 0x30}}};
const std::string kGlobalOrder = "ABCD";
const std::string kLocalOrder = "DCBAEFGH";

struct GifStep {
    std::uint16_t left, top, width, height;
    std::string pixels;  // letters, rows between '/'
    unsigned disposal = 0;
    char transparent = 0;  // the letter whose index is transparent
    bool local = false;    // drawn from its own table
    bool interlaced = false;
};

struct CompositeCase {
    const char* name;
    std::uint16_t screenWidth, screenHeight;
    std::vector<GifStep> images;
    std::vector<std::string> frames;  // what a browser shows after each image
};

void PrintTo(const CompositeCase& c, std::ostream* os) { *os << c.name; }

Bytes compositeGif(const CompositeCase& c) {
    GifWriter gif;
    std::vector<Rgb> global;
    for (const char l : kGlobalOrder) global.push_back(kLetters.at(l));
    gif.header(c.screenWidth, c.screenHeight, global.size()).colours(global);
    for (const GifStep& image : c.images) {
        const std::string& order = image.local ? kLocalOrder : kGlobalOrder;
        const auto index = [&](char letter) { return static_cast<std::uint8_t>(order.find(letter)); };
        const std::uint8_t transparent = image.transparent != 0 ? index(image.transparent) : 0;
        gif.extension(0xF9, {{static_cast<std::uint8_t>(image.disposal << 2 | (image.transparent != 0 ? 1 : 0)), 10, 0,
                              transparent}});
        std::vector<std::uint8_t> pixels;
        for (const char l : image.pixels)
            if (l != '/') pixels.push_back(index(l));
        gif.descriptor(image.left, image.top, image.width, image.height, image.local ? kLocalOrder.size() : 0,
                       image.interlaced);
        if (image.local) {
            std::vector<Rgb> local;
            for (const char l : kLocalOrder) local.push_back(kLetters.at(l));
            gif.colours(local);
        }
        const std::uint8_t codeSize = image.local ? 3 : 2;
        gif.imageData(codeSize,
                      lzwEncode(gifStreamOrder(pixels, image.width, image.height, image.interlaced), codeSize));
    }
    gif.trailer();
    return gif.bytes();
}

class PrepareComposite : public Prepare, public ::testing::WithParamInterface<CompositeCase> {};

TEST_P(PrepareComposite, EveryImageOverWhatWasBefore) {
    const CompositeCase& c = GetParam();
    dir_.write("anim.gif", compositeGif(c));
    const ProgramRun run = prepare({"anim.gif", "-o", "f%03d.gif", "--background", "102030"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Bytes> expected;
    for (const std::string& frame : c.frames) expected.push_back(lettersRgb(frame, kLetters));
    EXPECT_EQ(decoded(numbered("f", ".gif", static_cast<unsigned>(c.frames.size()))), expected);
    EXPECT_FALSE(dir_.exists(numbered("f", ".gif", static_cast<unsigned>(c.frames.size()) + 1).back()));
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, PrepareComposite,
    ::testing::Values(
        CompositeCase{"disposal_2_clears_to_the_background",
                      4,
                      2,
                      {{0, 0, 4, 2, "AAAA/AAAA"}, {1, 0, 2, 1, "BB", 2}, {0, 1, 1, 1, "C"}},
                      {"AAAA/AAAA", "ABBA/AAAA", "A..A/CAAA"}},
        CompositeCase{"disposal_3_restores_the_state_before",
                      4,
                      2,
                      {{0, 0, 4, 2, "AAAA/BBBB", 1}, {1, 0, 2, 2, "CC/CC", 3}, {3, 1, 1, 1, "D"}},
                      {"AAAA/BBBB", "ACCA/BCCB", "AAAA/BBBD"}},
        CompositeCase{"disposal_3_of_the_first_image_restores_the_empty_screen",
                      4,
                      2,
                      {{0, 0, 4, 2, "ABAB/BABA", 3}, {0, 0, 1, 1, "C"}},
                      {"ABAB/BABA", "C.../...."}},
        CompositeCase{"transparent_pixels_show_the_state_before",
                      4,
                      2,
                      {{0, 0, 4, 2, "AAAA/AAAA"}, {0, 0, 4, 2, "BCBC/CBCB", 0, 'B'}, {0, 0, 4, 1, "DBBD", 0, 'B'}},
                      {"AAAA/AAAA", "ACAC/CACA", "DCAD/CACA"}},
        CompositeCase{"transparency_over_a_cleared_rectangle",
                      4,
                      2,
                      {{0, 0, 4, 2, "AAAA/AAAA", 2}, {0, 0, 2, 1, "BC", 0, 'C'}},
                      {"AAAA/AAAA", "B.../...."}},
        CompositeCase{"local_tables_in_their_own_order",
                      4,
                      2,
                      {{0, 0, 4, 2, "ABCD/DCBA"}, {0, 0, 2, 2, "EE/DA", 0, 0, true}, {2, 1, 2, 1, "BB"}},
                      {"ABCD/DCBA", "EECD/DABA", "EECD/DABB"}},
        CompositeCase{"a_first_image_smaller_than_the_screen",
                      4,
                      2,
                      {{1, 1, 2, 1, "AB"}, {3, 0, 1, 1, "C"}},
                      {"..../.AB.", "...C/.AB."}},
        CompositeCase{"an_image_past_the_screen_is_cut",
                      4,
                      2,
                      {{0, 0, 4, 2, "AAAA/AAAA"}, {2, 1, 4, 3, "BCDB/CDBC/DBCD"}, {9, 9, 1, 1, "D"}},
                      {"AAAA/AAAA", "AAAA/AABC", "AAAA/AABC"}},
        CompositeCase{"interlaced_rows_in_their_places",
                      2,
                      10,
                      {{0, 0, 2, 10, "AB/BC/CD/DA/AB/BC/CD/DA/AA/BB", 0, 0, false, true}},
                      {"AB/BC/CD/DA/AB/BC/CD/DA/AA/BB"}}),
    [](const ::testing::TestParamInfo<CompositeCase>& info) { return std::string(info.param.name); });

// Frames whose truth the test knows: stripes with a square moving over them
// and back, a colour of its own in each frame, each frame a GIF with its own
// table in its own order. Optimisers then cut them into partial images
// with transparency, disposal and local tables; composited back, every one
// must give the very frames, and the very pictures, the plain frames give.
class PrepareOptimised : public Prepare {
protected:
    static constexpr unsigned kWidth = 40, kHeight = 24;
    static constexpr unsigned kFrames = 7;

    void SetUp() override {
        const std::vector<Rgb> stripes = {{250, 240, 230}, {30, 90, 160}, {40, 160, 60}, {180, 40, 40}};
        const unsigned positions[kFrames] = {2, 8, 14, 20, 26, 14, 8};
        for (unsigned k = 0; k < kFrames; ++k) {
            const Rgb square{static_cast<std::uint8_t>(20 + 30 * k), 200, static_cast<std::uint8_t>(230 - 25 * k)};
            std::vector<Rgb> table;
            std::vector<std::uint8_t> pixels;
            Bytes rgb;
            for (unsigned y = 0; y < kHeight; ++y)
                for (unsigned x = 0; x < kWidth; ++x) {
                    const bool inSquare = x >= positions[k] && x < positions[k] + 8 && y >= 8 && y < 16;
                    const Rgb c = inSquare ? square : stripes[(x / 5 + y / 6) % 4];
                    rgb.insert(rgb.end(), {c.r, c.g, c.b});
                    std::size_t at = 0;
                    while (at < table.size() && !(table[at].r == c.r && table[at].g == c.g && table[at].b == c.b)) ++at;
                    if (at == table.size()) table.push_back(c);
                    pixels.push_back(static_cast<std::uint8_t>(at));
                }
            // Every other frame keeps its table backwards.
            if (k % 2 == 1) {
                std::reverse(table.begin(), table.end());
                for (auto& v : pixels) v = static_cast<std::uint8_t>(table.size() - 1 - v);
            }
            while (table.size() < 8) table.push_back(Rgb{1, 1, static_cast<std::uint8_t>(table.size())});
            GifPicture gif;
            gif.width = kWidth;
            gif.height = kHeight;
            gif.pixels = pixels;
            gif.globalTable = table;
            frameNames_.push_back("t" + std::to_string(k) + ".gif");
            dir_.write(frameNames_.back(), gifFile(gif));
            truth_.push_back(rgb);
        }
    }

    std::vector<Bytes> pictureBytes(const std::vector<std::string>& names) {
        std::vector<Bytes> bytes;
        for (const std::string& name : names) bytes.push_back(dir_.read(name));
        return bytes;
    }

    std::vector<std::string> frameNames_;
    std::vector<Bytes> truth_;
};

TEST_F(PrepareOptimised, GifsicleAndImageMagickOptimisedGivesThePlainFramesPictures) {
    if (!haveTool("gifsicle") || !haveTool("convert"))
        GTEST_SKIP() << "needs gifsicle and ImageMagick (.ci/run installs them)";
    std::vector<std::string> arguments = frameNames_;
    arguments.insert(arguments.end(), {"-o", "plain/f%03d.gif"});
    ProgramRun run = prepare(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "lossless")) << run.out;
    const std::vector<std::string> plain = numbered("plain/f", ".gif", kFrames);
    EXPECT_EQ(decoded(plain), truth_);

    std::string frames;
    for (const std::string& name : frameNames_) frames += " " + name;
    const std::vector<std::string> optimisers = {
        "gifsicle -O3" + frames + " > gifsicle.gif",
        "convert" + frames + " -layers OptimizePlus magick.gif",
        "convert" + frames + " -layers OptimizeTransparency magick2.gif",
    };
    for (const std::string& command : optimisers) {
        ASSERT_EQ(runProgram("/bin/sh", {"-c", command}, dir_.path()).exitCode, 0) << command;
        const std::string input = command.substr(command.find_last_of(' ') + 1);
        run = prepare({input, "-o", input + "-%03d.gif"});
        ASSERT_EQ(run.exitCode, 0) << command << "\n" << run.err;
        EXPECT_EQ(pictureBytes(numbered(input + "-", ".gif", kFrames)), pictureBytes(plain)) << command;
        // ImageMagick's own compositing agrees.
        ASSERT_EQ(runProgram("/bin/sh", {"-c", "convert " + input + " -coalesce " + input + "-im%d.png"}, dir_.path())
                      .exitCode,
                  0);
        std::vector<std::string> coalesced;
        for (unsigned k = 0; k < kFrames; ++k) coalesced.push_back(input + "-im" + std::to_string(k) + ".png");
        EXPECT_EQ(decoded(coalesced), truth_) << command;
    }
}

TEST_F(PrepareOptimised, LosslessThroughFliprAndRenderAsTheDisplayShowsIt) {
    std::vector<std::string> arguments = frameNames_;
    arguments.insert(arguments.end(), {"-o", "f%03d.gif"});
    const ProgramRun run = prepare(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(contains(run.out, "flipr anim f001.gif+7\n")) << run.out;
    const RunResult built = runFlipr({"anim", "f001.gif+7"}, dir_.path());
    ASSERT_EQ(built.exitCode, 0) << built.output;
    const ProgramRun check = xav({"check", "anim.xav", "f001.gif+7"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    const ProgramRun render = xav({"render", "anim.xav", "--first", "f001.gif", "-o", "r%03d.png"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    std::vector<std::string> states;
    for (unsigned k = 0; k < kFrames; ++k) states.push_back("r00" + std::to_string(k) + ".png");
    // render shows the files' own 8-bit colours where the display's 6 bits
    // agree with them; either way the display shows every source colour.
    std::vector<Bytes> shown, expected;
    for (const Bytes& state : decoded(states)) shown.push_back(displayed(state));
    for (const Bytes& frame : truth_) expected.push_back(displayed(frame));
    EXPECT_EQ(shown, expected);
}

TEST_F(PrepareOptimised, TheSameBytesOnEveryRunAndOverItsOwnOutputs) {
    for (const char* dither : {"none", "ordered", "diffuse"}) {
        std::vector<std::string> arguments = frameNames_;
        arguments.insert(arguments.end(), {"--colors", "5", "--dither", dither, "-o", "a/f%03d.gif"});
        ProgramRun run = prepare(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "5 in one table, adaptive")) << run.out;
        const std::vector<Bytes> first = pictureBytes(numbered("a/f", ".gif", kFrames));
        // Again over its own earlier pictures, which carry xav's mark.
        run = prepare(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(pictureBytes(numbered("a/f", ".gif", kFrames)), first) << dither;
    }
}

// --- Other inputs -----------------------------------------------------------

// Pillow writes them: a JPEG of flat blocks at full quality without chroma
// subsampling, and a true-colour PCX of 8 bits x 3 planes. Both decode to
// the colours Pillow's own decoders give; so do PCX of 4 planes and CMYK
// JPEG.
TEST_F(Prepare, JpegAndTrueColourPcxAsPillowDecodesThem) {
    const std::string script =
        "from PIL import Image, ImageDraw\n"
        "im = Image.new('RGB', (32, 16), (20, 40, 200))\n"
        "d = ImageDraw.Draw(im)\n"
        "d.rectangle((16, 0, 31, 7), fill=(230, 200, 30))\n"
        "d.rectangle((0, 8, 15, 15), fill=(10, 160, 90))\n"
        "im.save('a.jpg', quality=100, subsampling=0)\n"
        "im.save('b.pcx')\n"
        "Image.open('a.jpg').save('a-pillow.png')\n"
        "Image.new('CMYK', (8, 8), (255, 0, 0, 0)).save('cyan.jpg', quality=95)\n";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", script}, dir_.path()).exitCode, 0);
    const std::vector<DecodedFrame> jpeg = decodeWithPillow(dir_.path() + "/a-pillow.png");
    const std::vector<DecodedFrame> pcx = decodeWithPillow(dir_.path() + "/b.pcx");
    ASSERT_EQ(jpeg.size(), 1u);
    ASSERT_EQ(pcx.size(), 1u);
    const ProgramRun run = prepare({"a.jpg", "b.pcx", "-o", "f%03d.gif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "lossless")) << run.out;
    EXPECT_EQ(decoded(numbered("f", ".gif", 2)), (std::vector<Bytes>{jpeg[0].rgb, pcx[0].rgb}));
    // 8 bits x 4 planes: red, green, blue, and a fourth plane that is left
    // out.
    RawPicture rgba = rawPicture(3, 2, 8, 4);
    Bytes expected(3 * 2 * 3);
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x)
            for (int plane = 0; plane < 4; ++plane) {
                const auto v = static_cast<std::uint8_t>(40 * plane + 60 * row + 7 * x);
                rgba.at(plane, row, x) = v;
                // Rows are stated bottom-up.
                if (plane < 3) expected[3 * ((1 - row) * 3 + x) + plane] = v;
            }
    dir_.write("c.pcx", pcxFileFor(rgba));
    ASSERT_EQ(prepare({"c.pcx", "-o", "p%03d.gif"}).exitCode, 0);
    EXPECT_EQ(decoded({"p001.gif"}), std::vector<Bytes>{expected});
    // CMYK, its inks stored inverted as Adobe's files keep them.
    ASSERT_EQ(prepare({"cyan.jpg", "-o", "c%03d.gif"}).exitCode, 0);
    Bytes cyan;
    for (int i = 0; i < 64; ++i) cyan.insert(cyan.end(), {0, 255, 255});
    EXPECT_EQ(decoded({"c001.gif"}), std::vector<Bytes>{cyan});
}

// Pictures flipr reads come through its own readers, bottom-up rows and
// all: an 8-bit clip with the readers' 256 colours, a PIC without a
// palette, and a 16-colour PCX with its header palette, each 3x2 so that
// a row or a column the wrong way round shows.
TEST_F(Prepare, PicturesFliprReadsThroughItsReaders) {
    const prepare::Palette ramp = prepare::builtinPalette(prepare::BuiltinPalette::Default256);
    const auto rampRgb = [&](const std::vector<unsigned>& values) {
        Bytes rgb;
        for (const unsigned v : values) rgb.insert(rgb.end(), ramp.rgb.begin() + 3 * v, ramp.rgb.begin() + 3 * v + 3);
        return rgb;
    };
    RawPicture eight = rawPicture(3, 2);
    // Row 0 is the bottom line.
    const std::vector<unsigned> top = {9, 70, 130}, bottom = {200, 31, 4};
    for (int x = 0; x < 3; ++x) {
        eight.at(0, 1, x) = static_cast<std::uint8_t>(top[x]);
        eight.at(0, 0, x) = static_cast<std::uint8_t>(bottom[x]);
    }
    dir_.write("a.clp", clipFile(eight));
    dir_.write("b.pic", picBytes(picPlain(eight)));

    RawPicture four = rawPicture(3, 2, 4, 1);
    four.at(0, 1, 0) = 0x12;  // top line: 1, 2, 3
    four.at(0, 1, 1) = 0x30;
    four.at(0, 0, 0) = 0xF0;  // bottom line: 15, 0, 5
    four.at(0, 0, 1) = 0x50;
    PcxHeader header = pcxHeaderFor(four);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) header.colours[3 * i + c] = static_cast<std::uint8_t>(4 * ((i * 5 + c * 17) % 64));
    dir_.write("c.pcx", pcxBytes(header, pcxEncode(pcxScanLines(four, header.bytesPerLine))));
    Bytes sixteen;
    for (const int v : {1, 2, 3, 15, 0, 5})
        sixteen.insert(sixteen.end(), header.colours.begin() + 3 * v, header.colours.begin() + 3 * v + 3);

    for (const char* input : {"a.clp", "b.pic", "c.pcx"}) {
        const ProgramRun run = prepare({input, "-o", std::string(input) + "%d.gif"});
        ASSERT_EQ(run.exitCode, 0) << input << ": " << run.err;
    }
    std::vector<unsigned> both = top;
    both.insert(both.end(), bottom.begin(), bottom.end());
    EXPECT_EQ(decoded({"a.clp1.gif", "b.pic1.gif", "c.pcx1.gif"}),
              (std::vector<Bytes>{rampRgb(both), rampRgb(both), sixteen}));
}

// --- Fixed tables, kept in their order ---------------------------------------

struct PaletteCase {
    const char* name;
    std::string file;                                    // as written
    std::function<Bytes(const std::vector<Rgb>&)> make;  // the palette file of these colours
    unsigned entries = 8;                                // in the table read from it
};

const std::vector<Rgb> kFixed = {{9, 9, 9},       {240, 10, 10}, {10, 240, 10}, {10, 10, 240},
                                 {250, 250, 250}, {128, 64, 32}, {32, 64, 128}, {200, 200, 0}};

class PrepareFixedPalette : public Prepare, public ::testing::WithParamInterface<PaletteCase> {};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

TEST_P(PrepareFixedPalette, KeptInItsOrderEachColourItsOwnNumber) {
    const PaletteCase& c = GetParam();
    dir_.write(c.file, c.make(kFixed));
    // A frame of the table's colours backwards, and one colour near entry 5.
    PngPicture png;
    png.width = 9;
    png.height = 1;
    for (std::size_t i = kFixed.size(); i-- > 0;)
        png.samples.insert(png.samples.end(), {kFixed[i].r, kFixed[i].g, kFixed[i].b});
    png.samples.insert(png.samples.end(), {130, 60, 35});
    dir_.write("in.png", pngFile(png));
    const ProgramRun run = prepare({"in.png", "--palette", c.file, "-o", "f%03d.gif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, std::to_string(c.entries) + " in one table, fixed: the table of " + c.file))
        << run.out;
    const std::vector<DecodedFrame> out = decodeWithPillow(dir_.path() + "/f001.gif");
    ASSERT_EQ(out.size(), 1u);
    ASSERT_GE(out[0].palette.size(), 3 * kFixed.size());
    for (std::size_t i = 0; i < kFixed.size(); ++i)
        EXPECT_EQ(Bytes(out[0].palette.begin() + 3 * i, out[0].palette.begin() + 3 * i + 3),
                  (Bytes{kFixed[i].r, kFixed[i].g, kFixed[i].b}))
            << "entry " << i;
    EXPECT_EQ(out[0].indices, (Bytes{7, 6, 5, 4, 3, 2, 1, 0, 5}));
}

Bytes gifPalette(const std::vector<Rgb>& colours) {
    GifPicture gif;
    gif.width = 1;
    gif.height = 1;
    gif.pixels = {0};
    gif.globalTable = colours;
    return gifFile(gif);
}

Bytes pngPalette(const std::vector<Rgb>& colours) {
    PngPicture png;
    png.width = 1;
    png.height = 1;
    png.colourType = 3;
    png.samples = {0};
    for (const Rgb& c : colours) png.palette.insert(png.palette.end(), {c.r, c.g, c.b});
    return pngFile(png);
}

Bytes textPalette(const std::string& head, const std::vector<Rgb>& colours) {
    std::string text = head;
    for (const Rgb& c : colours)
        text += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\r\n";
    return Bytes(text.begin(), text.end());
}

Bytes pcxPalette(const std::vector<Rgb>& colours) {
    RawPicture p = rawPicture(2, 2);
    std::array<std::uint8_t, 768> trailer{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        trailer[3 * i] = colours[i].r;
        trailer[3 * i + 1] = colours[i].g;
        trailer[3 * i + 2] = colours[i].b;
    }
    return pcxFileFor(p, 0, trailer);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PrepareFixedPalette,
    ::testing::Values(
        PaletteCase{"gif", "pal.gif", gifPalette}, PaletteCase{"png", "pal.png", pngPalette},
        // A 256-colour PCX holds 256 entries: those given, then black.
        PaletteCase{"pcx", "pal.pcx", pcxPalette, 256},
        PaletteCase{"gimp", "pal.gpl",
                    [](const std::vector<Rgb>& c) { return textPalette("GIMP Palette\nName: test\n# eight\n", c); }},
        PaletteCase{"jasc", "pal.pal",
                    [](const std::vector<Rgb>& c) { return textPalette("JASC-PAL\r\n0100\r\n8\r\n", c); }}),
    [](const ::testing::TestParamInfo<PaletteCase>& info) { return std::string(info.param.name); });

// --- Sixteen and four colours ------------------------------------------------

// --palette ega gives PCX of 1 bit x 4 planes, --palette cga 2 bits x 1
// plane; flipr's own readers read them back with each colour's number.
TEST_F(Prepare, EgaAndCgaPicturesThroughFliprsReaders) {
    struct Case {
        const char* palette;
        prepare::BuiltinPalette table;
        std::uint8_t bits;
        unsigned planes;
    };
    for (const Case& c :
         {Case{"ega", prepare::BuiltinPalette::Ega16, 1, 4}, Case{"cga", prepare::BuiltinPalette::Cga4, 2, 1}}) {
        const prepare::Palette table = prepare::builtinPalette(c.table);
        // Every colour of the table once, backwards, on a row of 16.
        PngPicture png;
        png.width = 16;
        png.height = 1;
        for (unsigned x = 0; x < 16; ++x) {
            const std::size_t entry = (table.entries() - 1 - x % table.entries()) * 3;
            png.samples.insert(png.samples.end(), {table.rgb[entry], table.rgb[entry + 1], table.rgb[entry + 2]});
        }
        dir_.write("in.png", pngFile(png));
        const std::string out = std::string(c.palette) + "%d.pcx";
        const ProgramRun run = prepare({"in.png", "in.png", "--palette", c.palette, "-o", out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        player::LoadedPicture picture;
        std::string error;
        ASSERT_TRUE(player::readPicture(dir_.path() + "/" + c.palette + "1.pcx", picture, error)) << error;
        EXPECT_EQ(picture.state.bitsPerPixel, c.bits) << c.palette;
        EXPECT_EQ(picture.state.planes, c.planes) << c.palette;
        for (unsigned x = 0; x < 16; ++x)
            EXPECT_EQ(player::colourAt(picture.state, x, 0), table.entries() - 1 - x % table.entries())
                << c.palette << " " << x;
        EXPECT_EQ(Bytes(picture.colours.rgb.begin(),
                        picture.colours.rgb.begin() + static_cast<std::ptrdiff_t>(table.rgb.size())),
                  table.rgb)
            << c.palette;
    }
}

// --- Sizes --------------------------------------------------------------------

struct SizeCase {
    const char* name;
    std::vector<std::string> options;
    unsigned width, height;
    std::string expected;  // letters of kSizeColours
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// A 4x2 picture of 'a'...'h', and what averaging pairs and blocks of them gives.
const Colours kSizeColours = {{'a', {0, 0, 0}},
                              {'b', {100, 0, 0}},
                              {'c', {0, 100, 0}},
                              {'d', {0, 0, 100}},
                              {'e', {200, 0, 0}},
                              {'f', {0, 200, 0}},
                              {'g', {0, 0, 200}},
                              {'h', {200, 200, 200}},
                              {'.', {0x10, 0x20, 0x30}},
                              // (a+b+e+f)/4 and (c+d+g+h)/4, rounded
                              {'1', {75, 50, 0}},
                              {'2', {50, 75, 125}},
                              // (a+b)/2, (c+d)/2, (e+f)/2, (g+h)/2
                              {'3', {50, 0, 0}},
                              {'4', {0, 50, 50}},
                              {'5', {100, 100, 0}},
                              {'6', {100, 100, 200}}};
const std::string kSizeSource = "abcd/efgh";

class PrepareSize : public Prepare, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PrepareSize, BroughtToTheSizeAsAsked) {
    const SizeCase& c = GetParam();
    PngPicture png;
    png.width = 4;
    png.height = 2;
    for (const std::uint8_t v : lettersRgb(kSizeSource, kSizeColours)) png.samples.push_back(v);
    dir_.write("in.png", pngFile(png));
    std::vector<std::string> arguments = {"in.png", "-o", "f%03d.gif", "--background", "102030"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = prepare(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<DecodedFrame> out = decodeWithPillow(dir_.path() + "/f001.gif");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].width, c.width);
    EXPECT_EQ(out[0].height, c.height);
    EXPECT_EQ(out[0].rgb, lettersRgb(c.expected, kSizeColours));
}

INSTANTIATE_TEST_SUITE_P(
    Fits, PrepareSize,
    ::testing::Values(
        SizeCase{"enlarged_pixels_stay_crisp", {"--size", "8x4"}, 8, 4, "aabbccdd/aabbccdd/eeffgghh/eeffgghh"},
        SizeCase{"shrunk_by_averaging", {"--size", "2x1"}, 2, 1, "12"},
        SizeCase{"shrunk_by_nearest", {"--size", "2x1", "--filter", "nearest"}, 2, 1, "fh"},
        SizeCase{"each_axis_by_its_own_direction", {"--size", "2x4"}, 2, 4, "34/34/56/56"},
        SizeCase{"enlarged_by_area_blends_only_where_pixels_meet",
                 {"--size", "4x4", "--filter", "area"},
                 4,
                 4,
                 "abcd/abcd/efgh/efgh"},
        SizeCase{"crop_keeps_the_middle", {"--size", "2x2", "--fit", "crop"}, 2, 2, "bc/fg"},
        SizeCase{"pad_fills_with_the_background", {"--size", "4x4", "--fit", "pad"}, 4, 4, "..../abcd/efgh/...."},
        SizeCase{"pad_at_the_sides", {"--size", "8x2", "--fit", "pad"}, 8, 2, "..abcd../..efgh.."}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// --- Refusals: named, exit 1 or 2, nothing written --------------------------

struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PrepareRefusal : public Prepare, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void SetUp() override {
        PngPicture png;
        png.width = 4;
        png.height = 2;
        png.samples.assign(4 * 2 * 3, 77);
        dir_.write("a.png", pngFile(png));
        dir_.write("b.png", pngFile(png));
        const Bytes whole = pngFile(png);
        dir_.write("cut.png", Bytes(whole.begin(), whole.begin() + 40));
        png.height = 3;
        png.samples.assign(4 * 3 * 3, 77);
        dir_.write("tall.png", pngFile(png));
        dir_.write("tall2.png", pngFile(png));
        GifPicture gif;
        gif.width = 4;
        gif.height = 2;
        gif.pixels.assign(8, 1);
        gif.globalTable = gifTestTable(4);
        const Bytes g = gifFile(gif);
        dir_.write("f001.gif", g);
        dir_.write("cut.gif", Bytes(g.begin(), g.end() - 6));
        dir_.write("pic.bmp", std::string("BM\x3e\0\0\0\0\0\0\0\x36\0\0\0", 14));
        dir_.write("other.gif", std::string("a picture of the user's, not xav's"));
        // 640x480 in 8 bits x 3 planes: 900 KB, beyond the modelled machine.
        RawPicture big = rawPicture(640, 480, 8, 3);
        dir_.write("big.pcx", pcxFileFor(big));
        before_ = dir_.files();
    }
    std::vector<std::string> before_;
};

TEST_P(PrepareRefusal, NamesTheCauseAndWritesNothing) {
    const RefusalCase& c = GetParam();
    const ProgramRun run = prepare(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir_.files(), before_);
    EXPECT_FALSE(dir_.exists("out")) << "a folder was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Named, PrepareRefusal,
    ::testing::Values(
        RefusalCase{"frames_of_another_size",
                    {"a.png", "b.png", "tall.png", "tall2.png", "-o", "out/f%03d.gif"},
                    1,
                    "xav: tall.png: 4x3, the first frame (a.png) is 4x2: frames must share one size; --size WxH"},
        RefusalCase{
            "a_damaged_png", {"a.png", "cut.png", "-o", "out/f%03d.gif"}, 1, "xav: cut.png: damaged PNG picture"},
        RefusalCase{"a_cut_gif", {"a.png", "cut.gif", "-o", "out/f%03d.gif"}, 1, "xav: cut.gif: damaged GIF picture"},
        RefusalCase{"a_bmp",
                    {"pic.bmp", "-o", "out/f%03d.gif"},
                    1,
                    "xav: pic.bmp: a BMP picture, which xav prepare does not read"},
        RefusalCase{"a_missing_file", {"a.png", "nope.png", "-o", "out/f%03d.gif"}, 1, "xav: nope.png: no such file"},
        RefusalCase{
            "too_large_for_the_readers",
            {"big.pcx", "-o", "out/f%03d.gif"},
            1,
            "xav: big.pcx: too large for the modelled machine's memory: a 640x480 picture of 8 bits x 3 planes takes "
            "921,600 bytes, and the machine (640 KB)"},
        RefusalCase{"an_output_that_is_an_input",
                    {"f001.gif", "a.png", "-o", "f%03d.gif"},
                    1,
                    "xav: f001.gif: is the input, which prepare reads"},
        RefusalCase{"an_output_that_is_the_palette",
                    {"a.png", "--palette", "f001.gif", "-o", "f%03d.gif"},
                    1,
                    "xav: f001.gif: is the --palette file, which prepare reads"},
        RefusalCase{
            "no_colours", {"a.png", "-o", "out/f%03d.gif", "--colors", "0"}, 2, "--colors: Value 0 not in range"},
        RefusalCase{"one_name_for_two_frames",
                    {"a.png", "b.png", "-o", "other.gif"},
                    2,
                    "names one file, but the inputs hold 2 frames"},
        RefusalCase{"a_users_picture_in_the_way",
                    {"a.png", "-o", "other.gif"},
                    1,
                    "xav: other.gif: exists and was not written by xav; give --force to replace it"},
        RefusalCase{"another_ending", {"a.png", "-o", "out/f%03d.bmp"}, 2, "must end in .gif or .pcx"},
        RefusalCase{"a_bad_size",
                    {"a.png", "-o", "out/f%03d.gif", "--size", "0x5"},
                    2,
                    "--size 0x5: give the width and height"},
        RefusalCase{"planar_gif", {"a.png", "-o", "out/f%03d.gif", "--planar"}, 2, "--planar makes PCX pictures"},
        RefusalCase{"too_many_planar_colours",
                    {"a.png", "-o", "out/f%03d.pcx", "--planar", "--colors", "17"},
                    2,
                    "planar pictures hold 1 to 16 colours"},
        RefusalCase{"colours_with_a_palette",
                    {"a.png", "-o", "out/f%03d.gif", "--palette", "ega", "--colors", "8"},
                    2,
                    "--colors and --palette exclude each other"},
        RefusalCase{"an_unknown_dither",
                    {"a.png", "-o", "out/f%03d.gif", "--dither", "fancy"},
                    2,
                    "--dither fancy: none, ordered or diffuse"},
        RefusalCase{"a_bad_background", {"a.png", "-o", "out/f%03d.gif", "--background", "red"}, 2, "--background red"},
        RefusalCase{"a_palette_picture_without_a_table",
                    {"a.png", "-o", "out/f%03d.gif", "--palette", "a.png"},
                    1,
                    "--palette a.png: the PNG picture has no colour table"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Every input cut short or with a byte spoilt: a message naming the file
// and exit 1, or (when the damage missed what matters) pictures; never a
// crash.
TEST_F(Prepare, DamagedInputsNeverCrash) {
    PngPicture png;
    png.width = 7;
    png.height = 5;
    png.colourType = 6;
    for (unsigned i = 0; i < 7 * 5 * 4; ++i) png.samples.push_back(static_cast<std::uint16_t>(i * 37 % 256));
    const ProgramRun made = runProgram(
        "/usr/bin/python3",
        {"-c", "from PIL import Image\nImage.effect_noise((24, 16), 60).convert('RGB').save('seed.jpg', quality=80)"},
        dir_.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"seed.png", pngFile(png)},
        {"seed.gif",
         compositeGif(CompositeCase{
             "", 4, 2, {{0, 0, 4, 2, "ABCD/DCBA", 3}, {1, 0, 2, 2, "EF/GH", 2, 'E', true}, {0, 1, 4, 1, "ABAB"}}, {}})},
        {"seed.jpg", dir_.read("seed.jpg")}};
    for (const auto& [name, bytes] : seeds) {
        std::vector<Bytes> damaged;
        for (std::size_t cut = 0; cut < bytes.size(); cut += std::max<std::size_t>(1, bytes.size() / 12))
            damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        for (std::size_t at = 0; at < bytes.size(); at += std::max<std::size_t>(1, bytes.size() / 10)) {
            Bytes spoilt = bytes;
            spoilt[at] ^= 0xA5;
            damaged.push_back(spoilt);
        }
        for (std::size_t k = 0; k < damaged.size(); ++k) {
            const std::string input = "bad" + std::to_string(k) + "-" + name;
            dir_.write(input, damaged[k]);
            const ProgramRun run = prepare({input, "-o", "out/f%03d.gif"});
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << input << ": " << run.exitCode << " " << run.err;
            if (run.exitCode == 1) {
                EXPECT_TRUE(contains(run.err, "xav: " + input + ": ")) << run.err;
            }
        }
    }
}

TEST_F(Prepare, ReplacesAUsersPictureOnlyWithForce) {
    PngPicture png;
    png.width = 2;
    png.height = 2;
    png.samples.assign(12, 5);
    dir_.write("a.png", pngFile(png));
    const std::string own = "the user's own";
    dir_.write("f1.gif", own);
    EXPECT_EQ(prepare({"a.png", "a.png", "-o", "f%d.gif"}).exitCode, 1);
    EXPECT_EQ(dir_.read("f1.gif"), Bytes(own.begin(), own.end()));
    EXPECT_FALSE(dir_.exists("f2.gif"));
    const ProgramRun run = prepare({"a.png", "a.png", "-o", "f%d.gif", "--force"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(decodeWithPillow(dir_.path() + "/f1.gif").size(), 1u);
}

// --- The flipr command line ---------------------------------------------------

struct LineCase {
    const char* name;
    std::vector<std::string> options;
    unsigned frames;
    std::string line;  // the flipr command printed
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class PrepareLine : public Prepare, public ::testing::WithParamInterface<LineCase> {};

// The line printed is the one that builds the pictures: flipr runs it.
TEST_P(PrepareLine, PrintsTheLineThatBuildsThem) {
    const LineCase& c = GetParam();
    std::vector<std::string> arguments;
    for (unsigned k = 0; k < c.frames; ++k) {
        PngPicture png;
        png.width = 3;
        png.height = 2;
        png.samples.assign(18, 0);
        png.samples[k % 18] = 200;
        const std::string name = "in" + std::to_string(k) + ".png";
        dir_.write(name, pngFile(png));
        arguments.push_back(name);
    }
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = prepare(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(contains(run.out, "build the animation with:\n  " + c.line + "\n")) << run.out;
    std::vector<std::string> words;
    std::size_t at = std::string("flipr ").size();
    while (at < c.line.size()) {
        const std::size_t space = std::min(c.line.find(' ', at), c.line.size());
        words.push_back(c.line.substr(at, space - at));
        at = space + 1;
    }
    const RunResult built = runFlipr(words, dir_.path());
    EXPECT_EQ(built.exitCode, 0) << built.output;
    EXPECT_TRUE(contains(built.output, "with " + std::to_string(c.frames - 1) + " frames")) << built.output;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PrepareLine,
    ::testing::Values(
        LineCase{"a_numbered_word", {"-o", "frames/f%03d.gif"}, 12, "flipr anim frames/f001.gif+12"},
        LineCase{"from_another_start", {"-o", "f%02d.pcx", "--start", "7"}, 3, "flipr anim f07.pcx+3"},
        LineCase{"numbers_of_growing_width", {"-o", "f%d.gif"}, 12, "flipr anim f1.gif+9 f10.gif+3"},
        LineCase{"past_the_number_width", {"-o", "f%02d.gif", "--start", "98"}, 4, "flipr anim f98.gif+2 f100.gif+2"},
        LineCase{"digits_in_the_folder",
                 {"-o", "take9/f%d.gif", "--start", "8"},
                 3,
                 "flipr anim take9/f8.gif+2 take9/f10.gif"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(Prepare, SaysWhenNoLineNamesThePictures) {
    PngPicture png;
    png.width = 2;
    png.height = 2;
    png.samples.assign(12, 9);
    dir_.write("a.png", pngFile(png));
    ProgramRun run = prepare({"a.png", "-o", "f%03d.gif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "\none picture: flipr builds an animation from two or more\n")) << run.out;

    const std::string folder = dir_.path() + "/abs";
    run = prepare({"a.png", "a.png", "-o", folder + "/f%03d.gif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out,
                         "no flipr command line names these pictures from here: flipr reads a name starting "
                         "with / as an option (" +
                             folder + "/f001.gif)\nfrom their folder:\n  cd " + folder + " && flipr anim f001.gif+2\n"))
        << run.out;
}

// Beside 400 names of 19 characters flipr's data area has no room for the
// frame directory; without the folder the names are short enough.
TEST_F(Prepare, NoLineWhenTheNamesFillFliprsDataArea) {
    PngPicture png;
    png.width = 2;
    png.height = 1;
    png.samples.assign(6, 9);
    dir_.write("a.png", pngFile(png));
    png.samples[0] = 200;
    dir_.write("b.png", pngFile(png));
    std::vector<std::string> arguments;
    for (int k = 0; k < 200; ++k) arguments.insert(arguments.end(), {"a.png", "b.png"});
    arguments.insert(arguments.end(), {"-o", "frames/frame%03d.gif"});
    const ProgramRun run = prepare(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out,
                         "no flipr command line names these pictures from here: flipr's 64 KB data area "
                         "holds these 400 names, but not beside the directory of their frames"))
        << run.out;
    ASSERT_TRUE(contains(run.out, "from their folder:\n  cd frames && flipr anim frame001.gif+400\n")) << run.out;
    EXPECT_NE(runFlipr({"anim", "frames/frame001.gif+400"}, dir_.path()).exitCode, 0);
    EXPECT_EQ(runFlipr({"anim", "frame001.gif+400"}, dir_.path() + "/frames").exitCode, 0);
}

// The size decides /s; too large for the machine at all says so instead
// of a line that would fail.
TEST_F(Prepare, SaysWhenTheSizeNeedsSlowModeOrDoesNotFit) {
    PngPicture png;
    png.width = 2;
    png.height = 2;
    png.samples.assign(12, 9);
    dir_.write("a.png", pngFile(png));
    png.samples[0] = 200;
    dir_.write("b.png", pngFile(png));
    ProgramRun run = prepare({"a.png", "b.png", "-o", "f%03d.gif", "--size", "640x480"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "640x480 needs /s: two pictures and a frame need about ")) << run.out;
    EXPECT_TRUE(contains(run.out, "  flipr /s anim f001.gif+2\n")) << run.out;
    EXPECT_EQ(runFlipr({"/s", "anim", "f001.gif+2"}, dir_.path()).exitCode, 0);

    run = prepare({"a.png", "b.png", "-o", "g%03d.gif", "--size", "1024x768"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "1024x768 does not fit the modelled machine: even with /s one picture needs about"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "flipr ")) << run.out;
}

}  // namespace
}  // namespace flipr::test

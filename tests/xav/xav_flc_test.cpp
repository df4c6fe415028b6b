// xav render to FLC and FLI: the states three independent decoders (the
// tests' own FLIC reader, ffmpeg and Pillow) show from the file equal the
// PNG pictures of the same rendering, pixel for pixel, for stored and XOR
// files of several sizes; the file's layout byte for byte on a small case;
// and the renderings the format cannot hold, refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/drawing.h"
#include "tests/support/flic_reader.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/xav/xav_test_support.h"

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kMark[] = "FLIPR xav output";
constexpr unsigned kChunkDeltaFlc = 7, kChunkDeltaFli = 12, kChunkByteRun = 15;

// Pictures that reach each way a frame is coded: long runs and stripes
// first, a square moving in, a picture repeated (a frame that changes
// nothing), the last column changed (an odd line end), two pixels at both
// ends of one line (a skip past 255 on wide pictures), noise (every line
// changes), then the first picture again.
Drawing codingCases(unsigned width, unsigned height) {
    Drawing d{width, height, {}};
    Bytes base(std::size_t{width} * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            base[std::size_t{y} * width + x] = static_cast<std::uint8_t>(x < width / 3 ? 7 : (x / 3 + y) % 200);
    d.states.push_back(base);
    Bytes square = base;
    for (unsigned y = height / 4; y < height / 4 + (height + 4) / 5; ++y)
        for (unsigned x = width / 4; x < width / 4 + (width + 4) / 5; ++x) square[std::size_t{y} * width + x] = 250;
    d.states.push_back(square);
    d.states.push_back(square);
    Bytes column = square;
    for (unsigned y = 0; y < height; ++y) column[std::size_t{y} * width + width - 1] = 251;
    d.states.push_back(column);
    Bytes ends = column;
    ends[std::size_t{height / 2} * width] = 252;
    ends[std::size_t{height / 2} * width + width - 1] = 253;
    d.states.push_back(ends);
    Bytes noise(base.size());
    std::uint32_t seed = 12345;
    for (std::uint8_t& v : noise) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(seed >> 16);
    }
    d.states.push_back(noise);
    d.states.push_back(base);
    return d;
}

// A colour at FLI's 64 levels: both sides of a comparison widen their own way.
Bytes levels64(Bytes rgb) {
    for (std::uint8_t& v : rgb) v = static_cast<std::uint8_t>(v >> 2);
    return rgb;
}

// "" when two RGB pictures match, else the first pixel that differs.
std::string difference(const Bytes& shown, const Bytes& expected, unsigned width) {
    if (shown.size() != expected.size())
        return std::to_string(shown.size() / 3) + " pixels where " + std::to_string(expected.size() / 3) + " are due";
    for (std::size_t i = 0; i < shown.size(); i += 3)
        if (!std::equal(shown.begin() + static_cast<std::ptrdiff_t>(i),
                        shown.begin() + static_cast<std::ptrdiff_t>(i + 3),
                        expected.begin() + static_cast<std::ptrdiff_t>(i))) {
            const auto colour = [&](const Bytes& b) {
                return std::to_string(b[i]) + " " + std::to_string(b[i + 1]) + " " + std::to_string(b[i + 2]);
            };
            return "pixel (" + std::to_string(i / 3 % width) + ", " + std::to_string(i / 3 / width) + ") is " +
                   colour(shown) + ", the PNG has " + colour(expected);
        }
    return "";
}

bool haveFfmpeg() { return runProgram("/bin/sh", {"-c", "command -v ffmpeg"}, ".").exitCode == 0; }

// Every frame ffmpeg decodes, as RGB, the ring frame last.
std::vector<Bytes> decodeWithFfmpeg(const std::string& path, unsigned width, unsigned height) {
    const ProgramRun run = runProgram("/bin/sh",
                                      {"-c", "ffmpeg -nostdin -v error -i '" + path +
                                                 "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -"},
                                      ".");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::size_t frameBytes = std::size_t{width} * height * 3;
    EXPECT_EQ(run.out.size() % frameBytes, 0u);
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + frameBytes <= run.out.size(); at += frameBytes)
        frames.emplace_back(run.out.begin() + static_cast<std::ptrdiff_t>(at),
                            run.out.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
    return frames;
}

struct FlicCase {
    unsigned width, height;
    bool xorFrames;
    std::vector<std::string> options;  // for render, PNG and FLIC alike
    // 16 colours in four planes (PCX), so the boxes' colours find room in
    // the table; else 8-bit GIF pictures.
    bool sixteen = false;
};

void PrintTo(const FlicCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << (c.xorFrames ? " xor" : " stored");
    for (const std::string& o : c.options) *os << " " << o;
    if (c.sixteen) *os << " 16 colours";
}

class FlicStates : public ::testing::TestWithParam<FlicCase> {
protected:
    void SetUp() override {
        const FlicCase& c = GetParam();
        Drawing d = codingCases(c.width, c.height);
        for (std::size_t k = 0; k < d.states.size(); ++k) {
            if (c.sixteen) {
                for (std::uint8_t& v : d.states[k]) v &= 15;
                const RawPicture planes = planesOf(d, static_cast<unsigned>(k), 1, 4);
                PcxHeader header = pcxHeaderFor(planes);
                for (unsigned i = 0; i < 48; ++i) header.colours[i] = static_cast<std::uint8_t>(i * 37 + 5);
                dir_.write("p" + std::to_string(k + 1) + ".pcx",
                           pcxBytes(header, pcxEncode(pcxScanLines(planes, header.bytesPerLine),
                                                      static_cast<std::uint16_t>(4 * header.bytesPerLine))));
                continue;
            }
            GifPicture g;
            g.width = static_cast<std::uint16_t>(c.width);
            g.height = static_cast<std::uint16_t>(c.height);
            g.pixels = d.states[k];
            g.globalTable = gifTestTable(256);
            dir_.write("p" + std::to_string(k + 1) + ".gif", gifFile(g));
        }
        std::vector<std::string> build;
        if (c.xorFrames) build.push_back("/x");
        first_ = c.sixteen ? "p1.pcx" : "p1.gif";
        build.insert(build.end(), {"anim", first_ + "+" + std::to_string(d.states.size())});
        const RunResult built = runFlipr(build, dir_.path());
        ASSERT_EQ(built.exitCode, 0) << built.output;

        std::filesystem::create_directory(dir_.path() + "/png");
        const ProgramRun png = render("png/%03d.png");
        ASSERT_EQ(png.exitCode, 0) << png.err;
        // Numbered in the order rendered (by the state with --frame).
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path() + "/png"))
            names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::vector<DecodedFrame> decoded = decodeWithPillow(name);
            ASSERT_EQ(decoded.size(), 1u);
            width_ = decoded[0].width;
            height_ = decoded[0].height;
            states_.push_back(decoded[0].rgb);
        }
        ASSERT_GE(states_.size(), 1u);
        fli_ = width_ == 320 && height_ == 200;
        for (const char* name : {"anim.flc", "anim.fli"}) {
            if (!fli_ && std::string(name) == "anim.fli") continue;
            const ProgramRun run = render(name);
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
    }

    ProgramRun render(const std::string& out) {
        std::vector<std::string> arguments = {"render", "anim.xav", "--first", first_, "-o", out};
        if (out.find(".fl") != std::string::npos) arguments.insert(arguments.end(), {"--delay", "40"});
        if (GetParam().xorFrames) arguments.push_back("--xor");
        arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
        return runXav(arguments, dir_.path());
    }

    // The kinds to check: FLC always, FLI at its one size.
    std::vector<std::string> outputs() const {
        return fli_ ? std::vector<std::string>{"anim.flc", "anim.fli"} : std::vector<std::string>{"anim.flc"};
    }
    static bool isFli(const std::string& name) { return name.back() == 'i'; }
    Bytes expected(std::size_t k, bool fli) const { return fli ? levels64(states_[k]) : states_[k]; }

    ScratchDir dir_;
    std::string first_;
    unsigned width_ = 0, height_ = 0;
    bool fli_ = false;
    std::vector<Bytes> states_;  // the PNG pictures' RGB, in the order rendered
};

TEST_P(FlicStates, OwnReaderAndPillowShowEveryState) {
    for (const std::string& name : outputs()) {
        SCOPED_TRACE(name);
        const bool fli = isFli(name);
        FlicFile file;
        std::string error;
        ASSERT_TRUE(readFlic(dir_.read(name), file, error)) << error;
        const FlicHeader& h = file.header;
        EXPECT_EQ(h.magic, fli ? 0xAF11 : 0xAF12);
        EXPECT_EQ(h.frames, states_.size());
        EXPECT_EQ(h.width, width_);
        EXPECT_EQ(h.height, height_);
        EXPECT_EQ(h.flags, 3);
        EXPECT_EQ(h.speed, fli ? 3u : 40u);  // 40 ms: 2.8 ticks of 1/70 s
        EXPECT_EQ(std::string(h.reserved.begin(), h.reserved.begin() + 16), kMark);
        ASSERT_EQ(file.frames.size(), states_.size() + 1);
        for (std::size_t k = 0; k <= states_.size(); ++k) {
            // The ring frame shows the first state again.
            const std::size_t state = k % states_.size();
            Bytes rgb = flicRgb(file.frames[k]);
            EXPECT_EQ(difference(fli ? levels64(rgb) : rgb, expected(state, fli), width_), "") << "frame " << k;
            const std::vector<unsigned>& types = file.frames[k].chunkTypes;
            if (k == 0) {
                EXPECT_EQ(types, (std::vector<unsigned>{fli ? 11u : 4u, kChunkByteRun}));
            } else if (states_[state] == states_[k - 1]) {
                EXPECT_TRUE(types.empty()) << "frame " << k << " changes nothing";
            } else {
                ASSERT_EQ(types.size(), 1u) << "frame " << k;
                // Only a line of odd width that changes at every even column
                // makes DELTA_FLC give way to the whole picture.
                if (fli) {
                    EXPECT_EQ(types[0], kChunkDeltaFli) << "frame " << k;
                } else if (width_ % 2 == 0) {
                    EXPECT_EQ(types[0], kChunkDeltaFlc) << "frame " << k;
                } else {
                    EXPECT_TRUE(types[0] == kChunkDeltaFlc || types[0] == kChunkByteRun) << "frame " << k;
                }
            }
        }

        // Pillow shows the frames the header counts.
        const std::vector<DecodedFrame> pillow = decodeWithPillow(dir_.path() + "/" + name);
        ASSERT_EQ(pillow.size(), states_.size());
        for (std::size_t k = 0; k < pillow.size(); ++k)
            EXPECT_EQ(difference(fli ? levels64(pillow[k].rgb) : pillow[k].rgb, expected(k, fli), width_), "")
                << "Pillow, frame " << k;
    }
}

TEST_P(FlicStates, FfmpegShowsEveryState) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg): no independent player ran";
    for (const std::string& name : outputs()) {
        SCOPED_TRACE(name);
        const bool fli = isFli(name);
        const std::vector<Bytes> frames = decodeWithFfmpeg(dir_.path() + "/" + name, width_, height_);
        // ffmpeg plays the ring frame too: the first state once more.
        ASSERT_EQ(frames.size(), states_.size() + 1);
        for (std::size_t k = 0; k < frames.size(); ++k)
            EXPECT_EQ(difference(fli ? levels64(frames[k]) : frames[k], expected(k % states_.size(), fli), width_), "")
                << "frame " << k;
        // 40 ms a frame: 25 a second; FLI's 3 ticks of 1/70 s, 70/3.
        const ProgramRun rate = runProgram("/bin/sh",
                                           {"-c",
                                            "ffprobe -v error -select_streams v -show_entries stream=r_frame_rate "
                                            "-of default=nw=1 '" +
                                                dir_.path() + "/" + name + "'"},
                                           ".");
        EXPECT_EQ(rate.out, fli ? "r_frame_rate=70/3\n" : "r_frame_rate=25/1\n") << rate.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FlicStates,
                         ::testing::Values(FlicCase{33, 12, false, {}}, FlicCase{33, 12, true, {"--reverse"}},
                                           FlicCase{320, 200, false, {}}, FlicCase{320, 200, true, {"--pingpong"}},
                                           FlicCase{160, 100, true, {"--scale", "2"}},
                                           FlicCase{301, 5, false, {"--pingpong"}}, FlicCase{301, 5, true, {}},
                                           FlicCase{1, 9, false, {}}, FlicCase{2, 1, true, {"--reverse"}},
                                           FlicCase{21, 7, false, {"--boxes"}, true},
                                           FlicCase{21, 7, true, {"--frame", "4"}},
                                           FlicCase{320, 200, false, {"--boxes", "--reverse"}, true}));

// --- The layout ------------------------------------------------------------

class Flic : public ::testing::Test {
protected:
    ProgramRun xav(const std::vector<std::string>& arguments) { return runXav(arguments, dir_.path()); }
    void writeGif(const std::string& name, unsigned width, unsigned height, const Bytes& pixels, unsigned entries) {
        GifPicture g;
        g.width = static_cast<std::uint16_t>(width);
        g.height = static_cast<std::uint16_t>(height);
        g.pixels = pixels;
        g.globalTable = gifTestTable(entries);
        dir_.write(name, gifFile(g));
    }
    void build(const std::vector<std::string>& arguments) {
        const RunResult run = runFlipr(arguments, dir_.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    ScratchDir dir_;
};

TEST_F(Flic, FileLaidOutByteForByte) {
    // 4 x 2 pixels of one bit, black and white; the second picture sets
    // pixels 1 and 2 of the top line (the clip's rows count from the bottom).
    RawPicture picture = rawPicture(4, 2, 1, 1);
    dir_.write("a.clp", clipFile(picture));
    picture.at(0, 1, 0) = 0x60;
    dir_.write("b.clp", clipFile(picture));
    build({"ab", "a.clp", "b.clp"});
    const ProgramRun run = xav({"render", "ab.xav", "--first", "a.clp", "-o", "ab.flc", "--delay", "40"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(run.err.empty()) << run.err;

    Bytes header(128, 0);
    // clang-format off
    const Bytes fields = {
        0xE8, 0x00, 0x00, 0x00,  // file size 232
        0x12, 0xAF,              // FLC
        0x02, 0x00,              // 2 frames, the ring frame not counted
        0x04, 0x00, 0x02, 0x00,  // 4 x 2
        0x08, 0x00,              // 8 bits a pixel
        0x03, 0x00,              // finished, ring frame written
        0x28, 0x00, 0x00, 0x00,  // 40 ms a frame
    };
    std::copy(fields.begin(), fields.end(), header.begin());
    header[38] = 1;   // aspect 1:1
    header[40] = 1;
    header[80] = 128; // first frame
    header[84] = 172; // second frame
    std::copy(kMark, kMark + 16, header.begin() + 88);

    const Bytes frames = {
        // frame 1: the colours and the whole picture
        0x2C, 0x00, 0x00, 0x00,  0xFA, 0xF1,  0x02, 0x00,  0, 0, 0, 0, 0, 0, 0, 0,
        0x10, 0x00, 0x00, 0x00,  0x04, 0x00,  // COLOR_256, 16 bytes
        0x01, 0x00,                           // one packet
        0x00, 0x02,                           // skip 0, 2 colours
        0x00, 0x00, 0x00,  0xFF, 0xFF, 0xFF,  // black, white
        0x0C, 0x00, 0x00, 0x00,  0x0F, 0x00,  // BYTE_RUN, 12 bytes
        0x01,  0x04, 0x00,                    // top line: 1 packet, 4 x colour 0
        0x01,  0x04, 0x00,                    // bottom line: the same
        // frame 2: the top line's middle pair
        0x1E, 0x00, 0x00, 0x00,  0xFA, 0xF1,  0x01, 0x00,  0, 0, 0, 0, 0, 0, 0, 0,
        0x0E, 0x00, 0x00, 0x00,  0x07, 0x00,  // DELTA_FLC, 14 bytes
        0x01, 0x00,                           // 1 line
        0x01, 0x00,                           // 1 packet
        0x01, 0x01,  0x01, 0x01,              // skip 1, copy 1 pair: 1 1
        // ring frame: back to the first picture
        0x1E, 0x00, 0x00, 0x00,  0xFA, 0xF1,  0x01, 0x00,  0, 0, 0, 0, 0, 0, 0, 0,
        0x0E, 0x00, 0x00, 0x00,  0x07, 0x00,
        0x01, 0x00,
        0x01, 0x00,
        0x01, 0x01,  0x00, 0x00,              // skip 1, copy 1 pair: 0 0
    };
    // clang-format on
    Bytes expected = header;
    expected.insert(expected.end(), frames.begin(), frames.end());
    EXPECT_EQ(dir_.read("ab.flc"), expected);
}

TEST_F(Flic, FliSpeedIsInTicks) {
    // 1/70 s ticks, rounded: 100 ms is 7, 655350 ms is 45875.
    Bytes pixels(320 * 200, 3);
    writeGif("a.gif", 320, 200, pixels, 16);
    pixels[0] = 4;
    writeGif("b.gif", 320, 200, pixels, 16);
    build({"ab", "a.gif", "b.gif"});
    for (const auto& [delay, ticks] : std::vector<std::pair<std::string, unsigned>>{{"100", 7}, {"655350", 45875}}) {
        const ProgramRun run = xav({"render", "ab.xav", "--first", "a.gif", "-o", "ab.fli", "--delay", delay});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        FlicFile file;
        std::string error;
        ASSERT_TRUE(readFlic(dir_.read("ab.fli"), file, error)) << error;
        EXPECT_EQ(file.header.speed, ticks) << delay;
    }
}

TEST_F(Flic, FliSaysWhenColoursLoseLevels) {
    // A 4-colour table takes entries 252 to 255 of the 256 (the rest are
    // the default table's, in 64 levels); of its colours only (1, 2, 3) is
    // not a widened 6-bit level. Without it the table is kept without a word.
    for (const auto& [table, message] : std::vector<std::pair<std::vector<Rgb>, std::string>>{
             {{{0, 0, 0}, {255, 255, 255}, {1, 2, 3}, {85, 170, 255}},
              "xav: a.fli: FLI keeps 64 levels of red, green and blue, so 1 of the 256 colours show a little off "
              "(.flc keeps them exact)\n"},
             {{{0, 0, 0}, {255, 255, 255}, {4, 8, 12}, {85, 170, 255}}, ""}}) {
        GifPicture g;
        g.width = 320;
        g.height = 200;
        g.pixels = Bytes(320 * 200, 1);
        g.globalTable = table;
        dir_.write("a.gif", gifFile(g));
        g.pixels[7] = 2;
        dir_.write("b.gif", gifFile(g));
        build({"a", "a.gif", "b.gif"});
        const ProgramRun run = xav({"render", "a.xav", "--first", "a.gif", "-o", "a.fli"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, message);
        FlicFile file;
        std::string error;
        ASSERT_TRUE(readFlic(dir_.read("a.fli"), file, error)) << error;
        // Colour 254, (1, 2, 3) or (4, 8, 12), at 64 levels and widened.
        const Bytes& palette = file.frames[0].palette;
        EXPECT_EQ(Bytes(palette.begin() + 3 * 254, palette.begin() + 3 * 255),
                  message.empty() ? (Bytes{4, 8, 12}) : (Bytes{0, 0, 0}));
    }
}

TEST_F(Flic, RenderingsTheFormatCannotHoldAreRefused) {
    writeGif("a.gif", 33, 12, Bytes(33 * 12, 1), 16);
    writeGif("b.gif", 33, 12, Bytes(33 * 12, 2), 16);
    build({"ab", "a.gif", "b.gif"});
    // Two planes of 8 bits: 16-bit colour numbers, which have no colours.
    RawPicture deep = rawPicture(8, 4, 8, 2, 1);
    dir_.write("d1.pcx", pcxFileFor(deep));
    deep.data[3] = 9;
    dir_.write("d2.pcx", pcxFileFor(deep));
    build({"deep", "d1.pcx", "d2.pcx"});
    // 40,000 frames that change nothing: played there and back, 80,000.
    Bytes many = {0x40, 0x9C, 8, 0};
    many.resize(many.size() + 16 * 40000, 0);
    dir_.write("many.xav", many);

    struct Refusal {
        std::vector<std::string> arguments;
        int code;
        std::string message;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {{"ab.xav", "--first", "a.gif", "-o", "ab.fli"},
              2,
              "xav: ab.fli: FLI animations are 320x200 pixels, this one is 33x12; write .flc, which takes any size\n"},
             {{"ab.xav", "--first", "a.gif", "-o", "ab.fli", "--scale", "10"},
              2,
              "xav: ab.fli: FLI animations are 320x200 pixels, this one is 330x120; write .flc, which takes any "
              "size\n"},
             {{"ab.xav", "--first", "a.gif", "-o", "ab.flc", "--loop", "2"},
              2,
              "xav: --loop has no effect on a FLIC animation, which its player loops; leave it out\n"},
             {{"many.xav", "--first", "a.gif", "-o", "ab.flc", "--pingpong"},
              1,
              "xav: ab.flc: FLIC files hold at most 65,535 frames; this rendering has 80000 states\n"},
             {{"deep.xav", "--first", "d1.pcx", "-o", "deep.flc"},
              1,
              "xav: deep.xav: its pictures are 8 bits x 2 planes: 16-bit colour numbers, which no colour table can "
              "show (colour numbers of up to 8 bits can be shown, and 8 bits x 3 or 4 planes as true colour); nothing "
              "rendered\n"},
         }) {
        std::vector<std::string> arguments = {"render"};
        arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
        const ProgramRun run = xav(arguments);
        EXPECT_EQ(run.exitCode, r.code) << r.message;
        EXPECT_EQ(run.err, r.message);
        EXPECT_FALSE(dir_.exists("ab.fli") || dir_.exists("ab.flc") || dir_.exists("deep.flc"));
    }
}

}  // namespace
}  // namespace flipr::test

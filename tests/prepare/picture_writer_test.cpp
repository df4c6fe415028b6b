// GIF and PCX pictures written in memory, read back by the player's readers
// (the same readers flipr runs): every colour number and the colour table as
// written, at the widths that stress each layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/colour_table.h"
#include "player/picture_run.h"
#include "player/state.h"
#include "prepare/output_mark.h"
#include "prepare/prepare.h"
#include "tests/prepare/frames.h"
#include "tests/support/harness.h"

namespace flipr::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Kind {
    PictureKind kind;
    const char* extension;
    unsigned bitsPerPixel, planes;
};

constexpr Kind kKinds[] = {
    {PictureKind::Gif, ".gif", 8, 1},
    {PictureKind::Pcx8, ".pcx", 8, 1},
    {PictureKind::Pcx4, ".pcx", 1, 4},
    {PictureKind::Pcx2, ".pcx", 2, 1},
};

Palette somePalette(std::size_t entries, std::uint32_t seed) {
    Palette p;
    test::Random random{seed};
    for (std::size_t i = 0; i < 3 * entries; ++i) p.rgb.push_back(random.byte());
    return p;
}

// Colour numbers with runs long and short, and the values that a PCX must
// escape (0xC0 and above).
Bytes someIndices(std::uint32_t width, std::uint32_t height, std::size_t colours, std::uint32_t seed) {
    Bytes v(std::size_t{width} * height);
    test::Random random{seed};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const bool run = (i / 70) % 3 == 1;
        v[i] = static_cast<std::uint8_t>((run ? colours - 1 : random.next() % colours));
    }
    return v;
}

bool readBack(const ::flipr::test::ScratchDir& dir, const std::string& name, const Bytes& file,
              player::LoadedPicture& picture) {
    dir.write(name, file);
    std::string error;
    const bool ok = player::readPicture(dir.path() + "/" + name, picture, error);
    EXPECT_TRUE(ok) << name << ": " << error;
    return ok;
}

TEST(PictureWriter, ReadersGetEveryNumberAndTheTableAtEveryWidth) {
    ::flipr::test::ScratchDir dir;
    for (const Kind& k : kKinds) {
        const std::size_t colours = pictureColours(k.kind);
        for (const std::uint32_t width : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 321u}) {
            for (const std::uint32_t height : {1u, 3u}) {
                SCOPED_TRACE(std::string(k.extension) + " " + std::to_string(k.bitsPerPixel) + "x" +
                             std::to_string(k.planes) + " " + std::to_string(width) + "x" + std::to_string(height));
                const Palette palette = somePalette(colours, width * 7 + height);
                const Bytes indices = someIndices(width, height, colours, width + 100 * height);
                Bytes file;
                std::string error;
                ASSERT_TRUE(writePicture(k.kind, indices.data(), width, height, palette, file, error)) << error;
                player::LoadedPicture picture;
                ASSERT_TRUE(readBack(dir, std::string("p") + k.extension, file, picture));
                EXPECT_EQ(picture.state.width, width);
                EXPECT_EQ(picture.state.height, height);
                EXPECT_EQ(picture.state.bitsPerPixel, k.bitsPerPixel);
                EXPECT_EQ(picture.state.planes, k.planes);
                EXPECT_EQ(player::indexImage(picture.state), indices);
                if (k.kind != PictureKind::Pcx2) {
                    // The 2-bit layout has no table of its own: its readers
                    // show the CGA colours.
                    EXPECT_EQ(picture.colours.rgb, palette.rgb) << picture.colours.source;
                }
            }
        }
    }
}

TEST(PictureWriter, SmallTablesArePaddedToTheFullRangeSoNumbersStay) {
    ::flipr::test::ScratchDir dir;
    const Palette palette = somePalette(5, 3);
    const Bytes indices = {0, 1, 2, 3, 4, 4, 3, 2};
    for (const PictureKind kind : {PictureKind::Gif, PictureKind::Pcx8}) {
        Bytes file;
        std::string error;
        ASSERT_TRUE(writePicture(kind, indices.data(), 4, 2, palette, file, error)) << error;
        player::LoadedPicture picture;
        ASSERT_TRUE(readBack(dir, kind == PictureKind::Gif ? "s.gif" : "s.pcx", file, picture));
        EXPECT_EQ(player::indexImage(picture.state), indices);
        Bytes expected = palette.rgb;
        expected.resize(768, 0);
        EXPECT_EQ(picture.colours.rgb, expected) << picture.colours.source;
    }
}

TEST(PictureWriter, EveryFileOfASequenceHoldsTheSameTableBytes) {
    const Palette palette = somePalette(200, 9);
    Bytes a, b;
    std::string error;
    const Bytes first = someIndices(20, 10, 200, 1), second = someIndices(20, 10, 200, 2);
    ASSERT_TRUE(writePicture(PictureKind::Gif, first.data(), 20, 10, palette, a, error));
    ASSERT_TRUE(writePicture(PictureKind::Gif, second.data(), 20, 10, palette, b, error));
    // Header, the 256-entry global table, the comment: all alike.
    const std::size_t before = 13 + 768 + 3 + kOutputMarkLength + 1;
    ASSERT_GT(a.size(), before);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(before), b.begin()));
    EXPECT_EQ(a[10], 0xF7);  // global table of 256 entries
}

TEST(PictureWriter, FilesCarryTheMark) {
    const Bytes indices(6, 1);
    const Palette palette = somePalette(4, 1);
    const std::string mark(kOutputMark);
    for (const Kind& k : kKinds) {
        Bytes file;
        std::string error;
        ASSERT_TRUE(writePicture(k.kind, indices.data(), 3, 2, palette, file, error)) << error;
        if (k.kind == PictureKind::Gif) {
            // A comment extension right after the table, before the image.
            const std::size_t at = 13 + 768;
            ASSERT_GT(file.size(), at + 3 + mark.size());
            EXPECT_EQ(file[at], 0x21);
            EXPECT_EQ(file[at + 1], 0xFE);
            EXPECT_EQ(file[at + 2], mark.size());
            EXPECT_EQ(std::string(file.begin() + at + 3,
                                  file.begin() + static_cast<std::ptrdiff_t>(at + 3 + mark.size())),
                      mark);
            EXPECT_EQ(file[at + 3 + mark.size()], 0);
            EXPECT_EQ(file[at + 4 + mark.size()], 0x2C);
        } else {
            EXPECT_EQ(std::string(file.begin() + 74, file.begin() + 74 + static_cast<std::ptrdiff_t>(mark.size())),
                      mark);
            const unsigned bytesPerLine = file[66] | (file[67] << 8);
            EXPECT_EQ(bytesPerLine % 2, 0u) << "bytes per line";
        }
    }
}

TEST(PictureWriter, PcxRunsAreCutAt63AndHighBytesEscaped) {
    // 130 bytes of 0xC5 then one 0x07: runs of 63, 63, 4 and an escaped
    // single, each line on its own.
    Bytes indices(131, 0xC5);
    indices.back() = 0x07;
    Palette palette = somePalette(256, 2);
    Bytes file;
    std::string error;
    ASSERT_TRUE(writePicture(PictureKind::Pcx8, indices.data(), 131, 1, palette, file, error)) << error;
    // clang-format off
    const Bytes data = {
        0xFF, 0xC5,  // 63 x C5
        0xFF, 0xC5,  // 63 x C5
        0xC4, 0xC5,  // 4 x C5
        0x07,        // 07 stands for itself
        0x00,        // the even line's filler byte
    };
    // clang-format on
    ASSERT_EQ(file.size(), 128 + data.size() + 769);
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 128 + static_cast<std::ptrdiff_t>(data.size())), data);
    EXPECT_EQ(file[128 + data.size()], 0x0C);
}

TEST(PictureWriter, TheWidestLinesFitTheHeader) {
    struct Case {
        PictureKind kind;
        std::uint32_t width;
        unsigned bytesPerLine;
    };
    const Case cases[] = {
        {PictureKind::Pcx8, 65534, 65534},
        {PictureKind::Pcx4, 65535, 8192},
        {PictureKind::Pcx2, 65535, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Bytes indices(c.width, 1);
        Bytes file;
        std::string error;
        ASSERT_TRUE(writePicture(c.kind, indices.data(), c.width, 1, somePalette(2, 1), file, error)) << error;
        EXPECT_EQ(file[66] | (file[67] << 8), c.bytesPerLine);
        EXPECT_EQ(file[8] | (file[9] << 8), c.width - 1);
    }
}

TEST(PictureWriter, RefusesWhatNoPictureHolds) {
    const Bytes indices(16, 3);
    struct Case {
        const char* what;
        PictureKind kind;
        std::uint32_t width, height;
        std::size_t entries;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"no width", PictureKind::Gif, 0, 1, 4, 0},
        {"no height", PictureKind::Pcx8, 1, 0, 4, 0},
        {"too wide", PictureKind::Gif, 65536, 1, 4, 0},
        {"too wide for even PCX lines", PictureKind::Pcx8, 65535, 1, 4, 0},
        {"too many colours for planes", PictureKind::Pcx4, 4, 4, 17, 0},
        {"too many colours for 2 bits", PictureKind::Pcx2, 4, 4, 5, 0},
        {"empty table", PictureKind::Gif, 4, 4, 0, 0},
        {"number beyond the table", PictureKind::Gif, 4, 4, 8, 8},
        {"number beyond 16", PictureKind::Pcx4, 4, 4, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes pixels(std::max<std::size_t>(16, std::size_t{c.width} * c.height), 0);
        pixels[pixels.size() / 2] = c.value;
        Bytes out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(writePicture(c.kind, pixels.data(), c.width, c.height, somePalette(c.entries, 1), out, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace flipr::prepare

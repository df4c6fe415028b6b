// PCX files written by independent encoders (tests/fixtures/pcx, made by
// tests/fixtures/make_pcx_fixtures.sh), each read with readPcx and compared
// pixel by pixel with an independent decoder's output for the same file.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pictures/palette.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "runtime/file_layer.h"
#include "shell/startup.h"
#include "tests/support/harness.h"
#include "tests/support/picture_view.h"

namespace flipr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Ends in a slash, so fixture names are appended to it directly.
const std::string kFixtures = std::string(FLIPR_SOURCE_DIR) + "/tests/fixtures/pcx/";

// A file that cannot be opened gives an empty vector and no failure here; callers notice through
// their own size or header checks.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
// The casts to int matter: a uint8_t would be streamed as a character, leaving failure messages
// unreadable.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
}

// A binary PPM with maximum value 255, as the decoder writes it.
struct Ppm {
    int width = 0, height = 0;
    Bytes rgb;
    // Rows run from the top, three bytes per pixel with no padding: in a picture 37 wide, pixel
    // (2, 1) starts at byte (37 + 2) * 3 = 117. There is no range check.
    Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Parses the text header through a string stream over a copy of the file, then takes everything
// after it as pixels.
Ppm readPpm(const std::string& path) {
    const Bytes bytes = readFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int maxValue = 0;
    Ppm ppm;
    in >> magic >> ppm.width >> ppm.height >> maxValue;
    // Takes exactly the one whitespace byte that ends the header. Skipping more could swallow
    // pixel bytes that happen to have whitespace values.
    in.get();
    EXPECT_EQ(magic, "P6") << path;
    EXPECT_EQ(maxValue, 255) << path;
    const auto start = static_cast<std::size_t>(in.tellg());
    ppm.rgb.assign(bytes.begin() + static_cast<long>(start), bytes.end());
    // Catches both a short file and stray bytes after the pixels.
    EXPECT_EQ(ppm.rgb.size(), std::size_t(ppm.width) * ppm.height * 3) << path;
    return ppm;
}

// The colour number of pixel (x, y), y counted from the top, gathered from
// every plane: plane p holds bits p x bitsPerPixel upwards.
unsigned colourNumber(const test::RawPicture& view, int x, int y) {
    // The picture stores its bottom row first: with height 11, y = 0 is row 10.
    const int row = view.height - 1 - y;
    unsigned value = 0;
    for (int p = 0; p < view.planes; ++p) {
        const std::size_t bit = std::size_t(x) * view.bitsPerPixel;
        const std::uint8_t byte = view.data[p * view.planeBytes() + std::size_t(row) * view.rowBytes() + bit / 8];
        // The leftmost pixel sits in the highest bits. With 2 bits per pixel, x = 5 starts at bit
        // 10, which is byte 1, shifted right by 8 - 2 - 2 = 4. This needs a depth of 1, 2, 4 or 8,
        // so that no pixel straddles two bytes.
        const unsigned shift = 8 - view.bitsPerPixel - bit % 8;
        const unsigned bits = (byte >> shift) & ((1u << view.bitsPerPixel) - 1);
        // With four planes of 1 bit, bits set in planes 0 and 2 give 1 + 4 = 5.
        value |= bits << (p * view.bitsPerPixel);
    }
    return value;
}

// What the reader must report for one fixture; the name is the stem shared by the .pcx file and
// its .ppm counterpart.
struct Fixture {
    const char* name;
    std::uint16_t width, height;
    std::uint8_t bitsPerPixel, planes;
    int paletteType;  // 0: the picture has no palette block
};

// Also serves the TEST_F below, which has no parameter and so must not call GetParam.
class PcxFixtures : public ::testing::TestWithParam<Fixture> {
protected:
    void SetUp() override { ASSERT_TRUE(resetProgramState()); }
    // Frees the picture here because a failed ASSERT leaves the test body early.
    void TearDown() override {
        if (picture_ != nullptr) freePicture(picture_);
        closeAllFiles();
    }

    // The result stays owned by the fixture through picture_. Another load overwrites that
    // pointer, so a test that loads twice must free the first picture itself.
    Picture* load(const std::string& name) {
        const std::string path = kFixtures + name;
        FileHandle handle = openFile(path.c_str(), "rb");
        EXPECT_NE(handle, 0) << path;
        // ASSERT_NE cannot be used in a function that returns a value, hence the check by hand.
        if (handle == 0) return nullptr;
        picture_ = readPcx(handle);
        closeFile(handle);
        return picture_;
    }

    test::ThrowingExit exits_;
    Picture* picture_ = nullptr;
};

TEST_P(PcxFixtures, MatchesTheIndependentDecoding) {
    const Fixture& f = GetParam();
    const std::string stem = std::string(f.name);
    const Bytes file = readFile(kFixtures + stem + ".pcx");
    // The header colours, bytes 16 to 63, are indexed directly further down.
    ASSERT_GE(file.size(), 128u);
    const Ppm expected = readPpm(kFixtures + stem + ".ppm");

    Picture* picture = load(stem + ".pcx");
    ASSERT_NE(picture, nullptr) << "loadError " << loadError;
    EXPECT_EQ(loadError, kLoadOk);
    // Sizes and depths are asserted, not just expected, because the pixel loop computes its
    // indexes from them.
    ASSERT_EQ(picture->width, expected.width);
    ASSERT_EQ(picture->height, expected.height);
    ASSERT_EQ(picture->width, f.width);
    ASSERT_EQ(picture->height, f.height);
    ASSERT_EQ(picture->bitsPerPixel, f.bitsPerPixel);
    // lastPlane is the index of the last plane, one less than the count.
    ASSERT_EQ(picture->lastPlane + 1, f.planes);
    EXPECT_EQ(picture->originX, 0);
    EXPECT_EQ(picture->originY, 0);

    const Bytes palette = test::paletteBytes(*picture);
    if (f.paletteType == 0) {
        ASSERT_TRUE(palette.empty());
    } else {
        ASSERT_FALSE(palette.empty());
        ASSERT_EQ(palette[0], f.paletteType);
    }

    const test::RawPicture view = test::viewPicture(*picture);
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            Rgb want = expected.at(x, y);
            Rgb got;
            // Must be tested before the palette type, since the true colour fixtures also have
            // type 0.
            if (f.bitsPerPixel == 8 && f.planes == 3) {
                // True colour: the planes hold red, green and blue.
                const std::size_t at = std::size_t(view.height - 1 - y) * view.rowBytes() + x;
                got = {view.data[at], view.data[view.planeBytes() + at], view.data[2 * view.planeBytes() + at]};
            } else if (f.paletteType == 0) {
                // No palette block: the file's header colours give the number's colour.
                const unsigned n = colourNumber(view, x, y);
                // The header holds only sixteen colours; number 5, for example, is at bytes 31 to
                // 33.
                ASSERT_LT(n, 16u);
                got = {file[16 + 3 * n], file[17 + 3 * n], file[18 + 3 * n]};
            } else {
                // The palette keeps 6 bits of each component.
                const unsigned n = colourNumber(view, x, y);
                // Byte 0 of the block is its type, so colour n starts at 1 + 3n.
                got = {palette[1 + 3 * n], palette[2 + 3 * n], palette[3 + 3 * n]};
                // The expected colour is reduced the same way, 255 becoming 63, so differences in
                // the low two bits go unnoticed.
                want = {static_cast<std::uint8_t>(want.r >> 2), static_cast<std::uint8_t>(want.g >> 2),
                        static_cast<std::uint8_t>(want.b >> 2)};
            }
            ASSERT_EQ(got, want) << "pixel " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    IndependentEncoders, PcxFixtures,
    ::testing::Values(Fixture{"np-1bit-37x11", 37, 11, 1, 1, 0}, Fixture{"np-1bit-at-10-5", 37, 11, 1, 1, 0},
                      Fixture{"np-2bit-21x7", 21, 7, 2, 1, 0}, Fixture{"np-1bit-3planes-29x6", 29, 6, 1, 3, 0},
                      Fixture{"np-1bit-4planes-37x11", 37, 11, 1, 4, kPalette16},
                      Fixture{"np-4bit-37x11", 37, 11, 4, 1, kPalette16},
                      Fixture{"np-8bit-23x9", 23, 9, 8, 1, kPalette256},
                      Fixture{"np-8bit-16colours-37x11", 37, 11, 8, 1, kPalette256},
                      Fixture{"np-24bit-19x5", 19, 5, 8, 3, 0}, Fixture{"im-8bit-23x9", 23, 9, 8, 1, kPalette256},
                      Fixture{"im-24bit-19x5", 19, 5, 8, 3, 0}),
    [](const ::testing::TestParamInfo<Fixture>& info) {
        // GoogleTest allows only letters, digits and underscores in test names, so the dashes are
        // replaced.
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// Without its 0x0C palette the 8-bit file decodes to the same pixels and
// keeps the default palette under its header's sixteen colours.
TEST_F(PcxFixtures, FileWithoutTheTrailerKeepsTheDefaultPalette) {
    Picture* whole = load("np-8bit-23x9.pcx");
    ASSERT_NE(whole, nullptr);
    // This view is compared after the picture is freed, so it must not refer to the picture's
    // memory.
    const test::RawPicture wholeView = test::viewPicture(*whole);
    freePicture(picture_);

    Picture* cut = load("np-8bit-23x9-no-trailer.pcx");
    ASSERT_NE(cut, nullptr) << "loadError " << loadError;
    EXPECT_TRUE(test::picturesMatch(*cut, wholeView));

    const Bytes file = readFile(kFixtures + "np-8bit-23x9-no-trailer.pcx");
    // One type byte and 256 colours of three bytes.
    Bytes want(769);
    want[0] = kPalette256;
    defaultPalette(want.data() + 1);
    // Has to follow defaultPalette, which would otherwise overwrite these first sixteen entries.
    for (int i = 0; i < 48; ++i) want[1 + i] = static_cast<std::uint8_t>(file[16 + i] >> 2);
    EXPECT_EQ(test::paletteBytes(*cut), want);
}

}  // namespace
}  // namespace flipr

// GIF files made by independent encoders (tests/fixtures/make_gif_fixtures.sh)
// read with readGif and compared, colour by colour, with the decoding that
// the tools themselves give (raw RGB, top row first).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/gif_reader.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/file_layer.h"
#include "shell/startup.h"

namespace flipr {
namespace {

// Reads the whole file in binary mode. A file that can't be opened gives an empty vector, which
// the size check in the test then reports.
std::vector<std::uint8_t> fixtureBytes(const std::string& name) {
    std::ifstream in(std::string(FLIPR_SOURCE_DIR) + "/tests/fixtures/gif/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Fixture {
    const char* name;  // without extension
    std::uint16_t width;
    std::uint16_t height;
    unsigned tableEntries;  // of the table in force
};

class GifFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(GifFixture, MatchesTheToolsOwnDecoding) {
    const Fixture& f = GetParam();
    // The palette offset outlives a read, so each fixture starts from fresh program state.
    ASSERT_TRUE(resetProgramState());
    const std::string path = std::string(FLIPR_SOURCE_DIR) + "/tests/fixtures/gif/" + f.name + ".gif";
    const std::vector<std::uint8_t> rgb = fixtureBytes(std::string(f.name) + ".rgb");
    // Three bytes per pixel, so 24 x 16 needs 1,152. This has to stop the test, because the pixel
    // loop indexes rgb with no bounds check of its own.
    ASSERT_EQ(rgb.size(), std::size_t{3} * f.width * f.height) << "the tool's decoding is missing or cut";

    const FileHandle handle = openFile(path.c_str(), "rb");
    ASSERT_NE(handle, 0) << path;
    Picture* picture = readGif(handle);
    // Closed before the null check, since a failed assertion returns at once and would leave the
    // handle open.
    closeFile(handle);
    ASSERT_NE(picture, nullptr) << "loadError " << loadError;
    EXPECT_EQ(picture->width, f.width);
    EXPECT_EQ(picture->height, f.height);
    EXPECT_EQ(picture->bitsPerPixel, 8);
    EXPECT_EQ(picture->lastPlane, 0);
    // The table sits at the top of the 256 entries: 16 colours give offset 240, and 256 colours
    // give 0.
    EXPECT_EQ(paletteOffset, static_cast<std::uint8_t>(256 - f.tableEntries));
    ASSERT_NE(picture->palette, 0);
    const std::uint8_t* palette = nearBytes(picture->palette);
    EXPECT_EQ(palette[0], kPalette256);

    const std::uint8_t* pixels = farBytes(picture->pixels);
    // Limits the output of a bad decode. The count is tested only between rows, so the row that
    // reaches 10 is still finished.
    unsigned mismatches = 0;
    for (unsigned r = 0; r < f.height && mismatches < 10; ++r) {
        // Image row r is picture row height - 1 - r.
        const std::uint8_t* row = pixels + std::size_t{f.height - 1u - r} * f.width;
        for (unsigned c = 0; c < f.width; ++c) {
            const std::uint8_t index = row[c];
            // A lower index would pick a colour that the file's table did not supply.
            EXPECT_GE(index, 256 - f.tableEntries) << "pixel below the file's table at " << c << "," << r;
            // Skips the type byte, then three bytes per entry: index 243 starts at byte 730.
            const std::uint8_t* colour = palette + 1 + 3 * index;
            const std::uint8_t* want = rgb.data() + 3 * (std::size_t{r} * f.width + c);
            for (int k = 0; k < 3; ++k) {
                // The palette keeps six bits per component and the tool gives eight, so 252 must
                // appear as 63.
                if (colour[k] != want[k] >> 2) {
                    ADD_FAILURE() << "pixel " << c << "," << r << " component " << k << ": " << int(colour[k])
                                  << ", the tool's " << int(want[k]) << " >> 2 = " << (want[k] >> 2);
                    ++mismatches;
                    // One report per pixel, however many components differ.
                    break;
                }
            }
        }
    }
    freePicture(picture);
}

INSTANTIATE_TEST_SUITE_P(IndependentEncoders, GifFixture,
                         ::testing::Values(Fixture{"im-87a-16", 24, 16, 16},
                                           Fixture{"im-89a-interlaced-256", 32, 20, 256}, Fixture{"im-2", 33, 7, 2},
                                           Fixture{"gifsicle-comment-screen-64", 37, 23, 64},
                                           Fixture{"gifsicle-32", 37, 23, 32}, Fixture{"giflib-local-8", 20, 12, 8},
                                           Fixture{"giflib-87a-local-only-32", 17, 9, 32}),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "im-87a-16" becomes "im_87a_16". Names must still differ after this
                             // replacement.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace flipr

// The browser build's GIF frames (its own reader on the shared screen) are
// the frames xav prepare gets through giflib: for animated files with every
// disposal, transparency, local tables, interlacing, images partly off the
// screen and a screen smaller than its first image, and for every cut of
// such a file (the same good frames, then the same end or error).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prepare/gif_frames.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "xav/frame_decoders.h"

namespace flipr::xav {
namespace {

using test::GifBytes;
using test::GifWriter;

struct Decoded {
    std::vector<std::vector<std::uint8_t>> frames;  // width, height, then RGB
    bool failed = false;
};

const std::uint8_t kBackground[3] = {10, 200, 30};

Decoded withGiflib(const std::string& path) {
    Decoded d;
    std::string error;
    const auto frames = openFrames(path, kBackground, error);
    if (!frames) {
        d.failed = true;
        return d;
    }
    DecodedFrame frame;
    while (frames->next(frame, error)) {
        std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(frame.width), static_cast<std::uint8_t>(frame.height)};
        f.insert(f.end(), frame.rgb.begin(), frame.rgb.end());
        d.frames.push_back(f);
    }
    d.failed = !error.empty();
    return d;
}

Decoded withOwnReader(const GifBytes& bytes) {
    Decoded d;
    prepare::GifFrames frames;
    std::string error;
    if (!frames.open(bytes.data(), bytes.size(), kBackground, error)) {
        d.failed = true;
        return d;
    }
    prepare::RgbFrame frame;
    while (frames.next(frame, error)) {
        std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(frame.width), static_cast<std::uint8_t>(frame.height)};
        f.insert(f.end(), frame.rgb.begin(), frame.rgb.end());
        d.frames.push_back(f);
    }
    d.failed = !error.empty();
    return d;
}

GifBytes animated(std::uint16_t screenWidth, std::uint16_t screenHeight) {
    std::vector<test::Rgb> table = test::gifTestTable(32);
    GifWriter w;
    w.header(screenWidth, screenHeight, table.size()).colours(table);
    std::vector<std::uint8_t> first(30 * 20);
    for (std::size_t k = 0; k < first.size(); ++k) first[k] = static_cast<std::uint8_t>((k % 30 + k / 30) % 28);
    w.descriptor(0, 0, 30, 20).imageData(5, test::lzwEncode(first, 5));
    struct Step {
        std::uint8_t disposal;
        int transparent;
        bool local, interlaced;
        std::uint16_t left, top, width, height;
    };
    const Step steps[] = {
        {1, 31, false, false, 3, 2, 10, 9}, {2, 31, false, true, 8, 5, 9, 11},
        {3, 4, true, false, 12, 1, 8, 8},   {4, -1, false, false, 20, 14, 15, 10},  // partly off the screen
        {0, 29, true, true, 1, 1, 5, 3},    {2, -1, false, false, 0, 0, 30, 20},
    };
    unsigned seed = 0;
    for (const Step& s : steps) {
        const std::uint8_t flags = static_cast<std::uint8_t>((s.disposal << 2) | (s.transparent >= 0 ? 1 : 0));
        w.extension(0xF9, {{flags, 5, 0, static_cast<std::uint8_t>(s.transparent >= 0 ? s.transparent : 0)}});
        std::vector<std::uint8_t> part(std::size_t{s.width} * s.height);
        for (std::size_t k = 0; k < part.size(); ++k)
            part[k] = static_cast<std::uint8_t>(k % 4 == 0 ? 31 : (k * 7 + seed) % 32);
        ++seed;
        w.descriptor(s.left, s.top, s.width, s.height, s.local ? 32 : 0, s.interlaced);
        if (s.local) {
            // Another table of 32 entries: the test table's second half.
            const std::vector<test::Rgb> wide = test::gifTestTable(64);
            w.colours(std::vector<test::Rgb>(wide.begin() + 32, wide.end()));
        }
        w.imageData(5, test::lzwEncode(test::gifStreamOrder(part, s.width, s.height, s.interlaced), 5));
    }
    return w.trailer().bytes();
}

TEST(GifFrames, TheModulesFramesAreGiflibsOnTheSameScreen) {
    test::ScratchDir dir;
    // The screen as the file says, larger, and smaller than the first image.
    for (const auto& [width, height] : {std::pair{30, 20}, std::pair{33, 25}, std::pair{20, 12}}) {
        const GifBytes file = animated(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        dir.write("a.gif", file);
        const Decoded native = withGiflib(dir.path() + "/a.gif");
        ASSERT_FALSE(native.failed);
        ASSERT_EQ(native.frames.size(), 7u);
        const Decoded own = withOwnReader(file);
        EXPECT_FALSE(own.failed);
        EXPECT_EQ(own.frames, native.frames) << width << "x" << height;
        // Every cut: the same good frames, and both fail or both end.
        for (std::size_t n = 1; n < file.size(); ++n) {
            const GifBytes cut(file.begin(), file.begin() + static_cast<long>(n));
            dir.write("cut.gif", cut);
            const Decoded nativeCut = withGiflib(dir.path() + "/cut.gif");
            const Decoded ownCut = withOwnReader(cut);
            EXPECT_EQ(ownCut.frames, nativeCut.frames) << n << " bytes";
            EXPECT_EQ(ownCut.failed, nativeCut.failed) << n << " bytes";
        }
    }
}

}  // namespace
}  // namespace flipr::xav

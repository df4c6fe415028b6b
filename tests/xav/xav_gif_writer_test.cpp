// The GIF writer and the LZW encoder's full-table mode, read back by
// giflib's decoder: every image's pixels, its transparent entry and its
// code size; streams that fill the table and go on with it, long runs, the
// least code size an image's values allow.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/xav_writers_run.h"
#include "prepare/lzw_encoder.h"
#include "tests/prepare/frames.h"
#include "xav/gif_writer.h"

namespace flipr::xav {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Image {
    unsigned left, top, width, height;
    Bytes pixels;
    int transparent = -1;
};

// What giflib reads: each image's rectangle, pixels, transparent entry and
// LZW minimum code size.
struct ReadImage {
    unsigned left = 0, top = 0, width = 0, height = 0;
    Bytes pixels;
    int transparent = -1;
    unsigned codeSize = 0;
};

bool readBack(const Bytes& bytes, std::vector<ReadImage>& images) {
    fuzz::GifReadBack in{bytes, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&in, fuzz::readGifBytes, &error);
    if (file == nullptr) return false;
    const bool ok = DGifSlurp(file) == GIF_OK;
    for (int i = 0; ok && i < file->ImageCount; ++i) {
        const SavedImage& s = file->SavedImages[i];
        ReadImage r;
        r.left = static_cast<unsigned>(s.ImageDesc.Left);
        r.top = static_cast<unsigned>(s.ImageDesc.Top);
        r.width = static_cast<unsigned>(s.ImageDesc.Width);
        r.height = static_cast<unsigned>(s.ImageDesc.Height);
        r.pixels.assign(s.RasterBits, s.RasterBits + std::size_t{r.width} * r.height);
        GraphicsControlBlock control{};
        if (DGifSavedExtensionToGCB(file, i, &control) == GIF_OK) r.transparent = control.TransparentColor;
        images.push_back(r);
    }
    DGifCloseFile(file, &error);
    return ok;
}

// The minimum code size byte of each image, found by walking the blocks.
std::vector<unsigned> codeSizes(const Bytes& f) {
    std::vector<unsigned> sizes;
    std::size_t at = 13 + ((f[10] & 0x80) ? 3u << ((f[10] & 7) + 1) : 0u);
    auto skipBlocks = [&] {
        while (at < f.size() && f[at] != 0) at += 1u + f[at];
        ++at;
    };
    while (at < f.size() && f[at] != 0x3B) {
        if (f[at] == 0x21) {
            at += 2;
            skipBlocks();
        } else if (f[at] == 0x2C) {
            at += 10;
            sizes.push_back(f[at++]);
            skipBlocks();
        } else {
            break;
        }
    }
    return sizes;
}

Bytes patterned(unsigned width, unsigned height, unsigned values, int pattern, unsigned seed) {
    Bytes v(std::size_t{width} * height);
    prepare::test::Random random{seed};
    for (std::size_t i = 0; i < v.size(); ++i) {
        switch (pattern) {
            case 0: v[i] = static_cast<std::uint8_t>(random.next() % values); break;  // noise
            case 1: v[i] = static_cast<std::uint8_t>(values - 1); break;              // one run
            case 2: v[i] = static_cast<std::uint8_t>((i / (1 + i / 300)) % values); break;
            default:  // runs of every length from 1 up, a noisy pixel between
                v[i] = static_cast<std::uint8_t>(random.next() % 7 == 0 ? random.next() % values : (i / 97) % values);
                break;
        }
    }
    return v;
}

TEST(GifWriter, GiflibReadsEveryImageAsGiven) {
    struct Case {
        const char* what;
        unsigned colours;  // the table's entries
        std::vector<Image> images;
    };
    const unsigned w = 300, h = 200;
    const std::vector<Case> cases = {
        {"noise over 256 colours: the table fills, is kept, and is cleared",
         256,
         {{0, 0, w, h, patterned(w, h, 256, 0, 1)}, {10, 20, 150, 100, patterned(150, 100, 256, 0, 2)}}},
        {"a long run, then runs of every length",
         64,
         {{0, 0, w, h, patterned(w, h, 64, 1, 3)}, {0, 0, w, h, patterned(w, h, 64, 3, 4)}}},
        {"stripes of growing length, 2-colour table", 2, {{0, 0, w, h, patterned(w, h, 2, 2, 5)}}},
        {"transparent entries, and an image of values below 4 in a table of 128",
         128,
         {{0, 0, w, h, patterned(w, h, 128, 0, 6)},
          {5, 5, 200, 100, patterned(200, 100, 4, 3, 7), 3},
          {0, 199, 1, 1, {127}, 127}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes palette(3 * c.colours);
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
        GifEncoder encoder(w, h, palette, 0, c.images.size() > 1);
        for (const Image& image : c.images)
            ASSERT_TRUE(encoder.add(image.left, image.top, image.width, image.height, image.pixels.data(), 10,
                                    image.transparent));
        Bytes bytes;
        std::string error;
        ASSERT_TRUE(encoder.finish(bytes, error)) << error;
        std::vector<ReadImage> read;
        ASSERT_TRUE(readBack(bytes, read));
        ASSERT_EQ(read.size(), c.images.size());
        const std::vector<unsigned> sizes = codeSizes(bytes);
        ASSERT_EQ(sizes.size(), c.images.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            const Image& given = c.images[i];
            EXPECT_EQ(read[i].left, given.left) << "image " << i;
            EXPECT_EQ(read[i].top, given.top) << "image " << i;
            EXPECT_EQ(read[i].width, given.width) << "image " << i;
            EXPECT_EQ(read[i].pixels, given.pixels) << "image " << i;
            if (c.images.size() > 1) {
                EXPECT_EQ(read[i].transparent, given.transparent) << "image " << i;
            }
            // The least code size that holds the image's values.
            const unsigned highest = *std::max_element(given.pixels.begin(), given.pixels.end());
            unsigned least = 2;
            while ((1u << least) <= highest) ++least;
            EXPECT_EQ(sizes[i], least) << "image " << i;
        }
    }
}

TEST(GifWriter, RefusesAnImageOffTheScreen) {
    GifEncoder encoder(10, 10, Bytes(6, 0), 0, true);
    const Bytes pixels(25, 1);
    EXPECT_TRUE(encoder.add(5, 5, 5, 5, pixels.data(), 10));
    EXPECT_FALSE(encoder.add(6, 5, 5, 5, pixels.data(), 10));
    Bytes bytes;
    std::string error;
    EXPECT_FALSE(encoder.finish(bytes, error));
    EXPECT_NE(error.find("GIF encoder failed"), std::string::npos) << error;
}

TEST(LzwEncoder, AFullTableKeptWhilePayingReadsTheSameAndIsSmallerOnNoise) {
    prepare::LzwEncoder encoder;
    const Bytes noise = patterned(320, 200, 64, 0, 30);
    Bytes beforeFull, whenWorse;
    prepare::encodeLzw(encoder, noise.data(), noise.size(), 6, beforeFull);
    prepare::encodeLzw(encoder, noise.data(), noise.size(), 6, whenWorse, prepare::LzwClear::WhenWorse);
    EXPECT_LT(whenWorse.size(), beforeFull.size());

    // Stripes, then noise, over and over: the table filled on one is kept,
    // or cleared, on the other.
    Bytes pixels;
    for (unsigned k = 0; k < 4; ++k) {
        const Bytes stripes = patterned(320, 200, 64, 2, 10 + k);
        const Bytes more = patterned(320, 50, 64, 0, 20 + k);
        pixels.insert(pixels.end(), stripes.begin(), stripes.end());
        pixels.insert(pixels.end(), more.begin(), more.end());
    }
    beforeFull.clear();
    whenWorse.clear();
    prepare::encodeLzw(encoder, pixels.data(), pixels.size(), 6, beforeFull);
    prepare::encodeLzw(encoder, pixels.data(), pixels.size(), 6, whenWorse, prepare::LzwClear::WhenWorse);
    // Both read back the same through giflib, as one image of 320 columns.
    const unsigned height = static_cast<unsigned>(pixels.size() / 320);
    for (const Bytes* data : {&beforeFull, &whenWorse}) {
        Bytes f = {'G',
                   'I',
                   'F',
                   '8',
                   '9',
                   'a',
                   0x40,
                   0x01,
                   static_cast<std::uint8_t>(height),
                   static_cast<std::uint8_t>(height >> 8),
                   0x85,
                   0,
                   0};
        f.resize(f.size() + 3 * 64, 0);
        const Bytes descriptor = {
            0x2C, 0, 0, 0, 0, 0x40, 0x01, static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), 0};
        f.insert(f.end(), descriptor.begin(), descriptor.end());
        f.insert(f.end(), data->begin(), data->end());
        f.push_back(0x3B);
        std::vector<ReadImage> read;
        ASSERT_TRUE(readBack(f, read));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].pixels, pixels);
    }
}

}  // namespace
}  // namespace flipr::xav

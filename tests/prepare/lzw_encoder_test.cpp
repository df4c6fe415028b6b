// The LZW encoder, decoded by the GIF reader that flipr runs: every minimum
// code size, streams that fill the table many times over, long runs, and the
// first image decoded after another with the same work area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/picture_run.h"
#include "player/state.h"
#include "prepare/lzw_encoder.h"
#include "tests/prepare/frames.h"
#include "tests/support/harness.h"

namespace flipr::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A GIF of one image with a global table of 2^minCodeSize entries.
Bytes gifWith(LzwEncoder& encoder, const Bytes& pixels, std::uint16_t width, std::uint16_t height,
              unsigned minCodeSize) {
    Bytes f = {'G',
               'I',
               'F',
               '8',
               '9',
               'a',
               static_cast<std::uint8_t>(width),
               static_cast<std::uint8_t>(width >> 8),
               static_cast<std::uint8_t>(height),
               static_cast<std::uint8_t>(height >> 8),
               static_cast<std::uint8_t>(0x80 | (minCodeSize - 1)),
               0,
               0};
    for (unsigned i = 0; i < (3u << minCodeSize); ++i) f.push_back(static_cast<std::uint8_t>(i));
    const Bytes descriptor = {0x2C,
                              0,
                              0,
                              0,
                              0,
                              static_cast<std::uint8_t>(width),
                              static_cast<std::uint8_t>(width >> 8),
                              static_cast<std::uint8_t>(height),
                              static_cast<std::uint8_t>(height >> 8),
                              0};
    f.insert(f.end(), descriptor.begin(), descriptor.end());
    encodeLzw(encoder, pixels.data(), pixels.size(), minCodeSize, f);
    f.push_back(0x3B);
    return f;
}

struct Stream {
    const char* what;
    std::uint16_t width, height;
    unsigned minCodeSize;
    int pattern;  // 0 noise, 1 one colour, 2 stripes of growing length, 3 repeated phrase
};

Bytes pixelsOf(const Stream& s) {
    Bytes v(std::size_t{s.width} * s.height);
    const unsigned values = 1u << s.minCodeSize;
    test::Random random{s.width * 31u + s.height + s.minCodeSize};
    for (std::size_t i = 0; i < v.size(); ++i) {
        switch (s.pattern) {
            case 0: v[i] = static_cast<std::uint8_t>(random.next() % values); break;
            case 1: v[i] = static_cast<std::uint8_t>(values - 1); break;
            case 2: v[i] = static_cast<std::uint8_t>((i / (1 + i / 500)) % values); break;
            default: v[i] = static_cast<std::uint8_t>((i % 37) * 7 % values); break;
        }
    }
    return v;
}

TEST(LzwEncoder, TheReaderDecodesEveryStream) {
    // clang-format off
    const Stream streams[] = {
        {"one pixel",                      1,   1, 8, 0},
        {"two pixels, 2-bit codes",        2,   1, 2, 0},
        {"noise, 2-bit codes, many clears", 300, 100, 2, 0},
        {"noise, 3-bit codes",             97,  61, 3, 0},
        {"noise, 4-bit codes",             200, 50, 4, 0},
        {"noise, 7-bit codes",             123, 45, 7, 0},
        {"noise, 8-bit codes, many clears", 320, 200, 8, 0},
        {"one colour, long strings",       640, 480, 8, 1},
        {"stripes of growing length",      512, 300, 8, 2},
        {"a repeated phrase",              333, 77,  5, 3},
    };
    // clang-format on
    ::flipr::test::ScratchDir dir;
    LzwEncoder encoder;  // one work area for all, as a writer keeps it
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.what);
        const Bytes pixels = pixelsOf(s);
        dir.write("s.gif", gifWith(encoder, pixels, s.width, s.height, s.minCodeSize));
        player::LoadedPicture picture;
        std::string error;
        ASSERT_TRUE(player::readPicture(dir.path() + "/s.gif", picture, error)) << error;
        // A table of 2^m colours sits at the top of the 256: numbers are
        // lifted by 256 - 2^m.
        Bytes expected = pixels;
        for (auto& v : expected) v = static_cast<std::uint8_t>(v + 256 - (1u << s.minCodeSize));
        EXPECT_EQ(player::indexImage(picture.state), expected);
    }
}

TEST(LzwEncoder, CodesWidenWhenTheDecodersTableReachesThePowerOfTwo) {
    // Four distinct pixels with 2-bit codes: clear (3 bits), 0, 1 (entry 6),
    // 2 (entry 7: the decoder reaches 8 after reading it, so 3 is 4 bits),
    // then the end code, also 4 bits.
    LzwEncoder encoder;
    const Bytes pixels = {0, 1, 2, 3};
    Bytes out;
    encodeLzw(encoder, pixels.data(), pixels.size(), 2, out);
    // Packed least significant bit first: clear 4 (3 bits), 0, 1, 2 (3 bits
    // each), 3 and the end code 5 (4 bits each), in one sub-block of 3 bytes.
    const std::uint32_t bits = 4 | (0 << 3) | (1 << 6) | (2 << 9) | (3 << 12) | (5 << 16);
    const Bytes expected = {2,
                            3,
                            static_cast<std::uint8_t>(bits),
                            static_cast<std::uint8_t>(bits >> 8),
                            static_cast<std::uint8_t>(bits >> 16),
                            0};
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace flipr::prepare

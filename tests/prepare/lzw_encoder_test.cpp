// The LZW encoder, decoded by the GIF reader that flipr runs: every minimum
// code size, streams that fill the table many times over, long runs, and the
// first image decoded after another with the same work area.
#include <gtest/gtest.h>

#include <algorithm>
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

// A plain decoder of the image data, apart from the reader's: the pixels,
// and the most entries its table ever held, which must stay below 4,096 so
// that decoders that differ on a full table all read the same.
struct Decoded {
    Bytes pixels;
    unsigned mostEntries = 0;
    bool ok = false;
};

Decoded decodeData(const Bytes& data) {
    Decoded d;
    if (data.empty()) return d;
    const unsigned m = data[0], clear = 1u << m, end = clear + 1;
    Bytes codes;
    std::size_t at = 1;
    while (at < data.size() && data[at] != 0) {
        const std::size_t n = data[at];
        if (at + 1 + n > data.size()) return d;
        codes.insert(codes.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     data.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
        at += 1 + n;
    }
    std::vector<std::uint16_t> prefix(4096);
    std::vector<std::uint8_t> suffix(4096), first(4096);
    for (unsigned i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<std::uint8_t>(i);
    unsigned width = m + 1, next = clear + 2;
    int previous = -1;
    std::size_t bit = 0;
    for (;;) {
        if (bit + width > 8 * codes.size()) return d;
        unsigned code = 0;
        for (unsigned b = 0; b < width; ++b, ++bit) code |= ((codes[bit / 8] >> (bit % 8)) & 1u) << b;
        if (code == end) break;
        if (code == clear) {
            width = m + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code > next || (code == next && previous < 0)) return d;
        Bytes string;
        const unsigned walk = code == next ? static_cast<unsigned>(previous) : code;
        for (unsigned k = walk; k >= clear + 2; k = prefix[k]) string.push_back(suffix[k]);
        string.push_back(static_cast<std::uint8_t>(walk < clear ? walk : first[walk]));
        std::reverse(string.begin(), string.end());
        if (code == next) string.push_back(string.front());
        d.pixels.insert(d.pixels.end(), string.begin(), string.end());
        if (previous >= 0) {
            if (next >= 4096) return d;
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = string.front();
            first[next] = first[static_cast<unsigned>(previous)];
            ++next;
            d.mostEntries = std::max(d.mostEntries, next);
            if (next == (1u << width) && width < 12) ++width;
        }
        previous = static_cast<int>(code);
    }
    d.ok = true;
    return d;
}

TEST(LzwEncoder, APlainDecoderReadsTheSameWithoutEverFillingTheTable) {
    const Stream streams[] = {
        {"noise, 8-bit codes", 640, 100, 8, 0},
        {"noise, 2-bit codes", 640, 100, 2, 0},
        {"stripes of growing length", 512, 300, 8, 2},
    };
    LzwEncoder encoder;
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.what);
        const Bytes pixels = pixelsOf(s);
        Bytes data;
        encodeLzw(encoder, pixels.data(), pixels.size(), s.minCodeSize, data);
        const Decoded d = decodeData(data);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.pixels, pixels);
        EXPECT_GT(d.mostEntries, 4000u) << "the stream should come near a full table";
        EXPECT_LT(d.mostEntries, 4096u);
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

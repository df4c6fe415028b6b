// The PCX reader against a plain decoder written in this file from the
// format's rules: the whole run-length stream decoded item by item into one
// byte string, cut into scan lines of planes x bytes-per-line bytes, each
// plane's part (its first row bytes) going to the picture bottom-up; then
// the palette block and the 0x0C trailer. Random pictures of 1 to 4 planes
// at 1, 2, 4 and 8 bits, with padded scan lines, are written with runs cut
// at random places (across scan lines and planes, empty runs between), runs
// that go on past the last line, trailers whole, cut or absent, and files
// cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pictures/palette.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "shell/startup.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/support/picture_view.h"
#include "tests/support/reader_test.h"

namespace flipr {
namespace {

using test::Bytes;
using test::PcxHeader;
using test::RawPicture;
using Random = std::mt19937;

unsigned below(Random& random, unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); }
bool chance(Random& random, unsigned percent) { return below(random, 100) < percent; }

struct Expected {
    bool valid = false;
    RawPicture picture;
    Bytes palette;  // the whole block; empty for none
};

// The plain reading of a file whose header is sound.
Expected plainRead(const Bytes& file) {
    Expected out;
    const auto word = [&](std::size_t at) { return static_cast<unsigned>(file[at] | file[at + 1] << 8); };
    const unsigned bits = file[3];
    const unsigned planes = file[65] == 0 ? 1 : file[65];
    const unsigned width = word(8) - word(4) + 1;
    const unsigned height = word(10) - word(6) + 1;
    const unsigned bytesPerLine = word(66);
    const std::size_t lineLength = std::size_t{planes} * bytesPerLine;

    // Items until every scan line is there.
    Bytes decoded;
    std::size_t at = 128;
    while (decoded.size() < lineLength * height) {
        if (at >= file.size()) return out;  // the data ends first
        const std::uint8_t b = file[at++];
        if ((b & 0xC0) == 0xC0) {
            if (at >= file.size()) return out;
            decoded.insert(decoded.end(), b & 0x3Fu, file[at++]);
        } else {
            decoded.push_back(b);
        }
    }

    out.picture = test::rawPicture(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                   static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(planes));
    const unsigned rowBytes = out.picture.rowBytes();
    for (unsigned line = 0; line < height; ++line)
        for (unsigned p = 0; p < planes; ++p)
            for (unsigned i = 0; i < rowBytes; ++i)
                out.picture.at(static_cast<int>(p), static_cast<int>(height - 1 - line), static_cast<int>(i)) =
                    decoded[line * lineLength + p * bytesPerLine + i];

    if (bits * planes == 4) {
        out.palette.push_back(kPalette16);
        for (unsigned i = 0; i < 48; ++i) out.palette.push_back(static_cast<std::uint8_t>(file[16 + i] >> 2));
    } else if (bits * planes == 8) {
        out.palette.assign(769, 0);
        out.palette[0] = kPalette256;
        defaultPalette(out.palette.data() + 1);
        for (unsigned i = 0; i < 48; ++i) out.palette[1 + i] = static_cast<std::uint8_t>(file[16 + i] >> 2);
        // Right after the last byte decoded: 0x0C and 768 colours, or not.
        if (at < file.size() && file[at] == 0x0C) {
            if (file.size() - at - 1 < 768) return out;
            for (unsigned i = 0; i < 768; ++i) out.palette[1 + i] = static_cast<std::uint8_t>(file[at + 1 + i] >> 2);
        }
    }
    out.valid = true;
    return out;
}

// Encodes `decoded` with runs cut at random places: a stretch of equal bytes
// becomes several runs and literals, runs cross scan lines freely, empty
// runs (0xC0 and any value) turn up between items, and the last item may be
// a run that goes on past the end of the data.
Bytes randomEncode(Random& random, const Bytes& decoded) {
    Bytes out;
    for (std::size_t i = 0; i < decoded.size();) {
        if (chance(random, 3)) out.insert(out.end(), {0xC0, static_cast<std::uint8_t>(random())});
        const std::uint8_t v = decoded[i];
        std::size_t same = 1;
        while (same < 63 && i + same < decoded.size() && decoded[i + same] == v) ++same;
        if ((v & 0xC0) != 0xC0 && chance(random, 40)) {
            out.push_back(v);
            ++i;
            continue;
        }
        std::size_t count = 1 + below(random, static_cast<unsigned>(same));
        if (i + count == decoded.size() && chance(random, 30))
            count = std::min<std::size_t>(63, count + 1 + below(random, 40));
        out.insert(out.end(), {static_cast<std::uint8_t>(0xC0 | count), v});
        i += count;
    }
    return out;
}

// Scan lines with stretches of one value of random lengths, values of every
// range (0xC0 and above must be written as runs).
Bytes randomLines(Random& random, std::size_t size) {
    Bytes lines(size);
    for (std::size_t i = 0; i < size;) {
        const std::size_t n = std::min<std::size_t>(chance(random, 50) ? 1 : 1 + below(random, 150), size - i);
        std::fill_n(lines.begin() + static_cast<long>(i), n, static_cast<std::uint8_t>(random()));
        i += n;
    }
    return lines;
}

class PcxReference : public test::ReaderTest {
protected:
    PcxReference() : ReaderTest(readPcx, "r.pcx") {}
};

TEST_F(PcxReference, RandomFilesReadLikeThePlainDecoder) {
    Random random(31337);
    for (int round = 0; round < 600; ++round) {
        ASSERT_TRUE(resetProgramState());
        const std::uint8_t bits = std::array<std::uint8_t, 4>{1, 2, 4, 8}[below(random, 4)];
        const std::uint8_t planes = static_cast<std::uint8_t>(1 + below(random, 4));
        const auto width =
            static_cast<std::uint16_t>(chance(random, 10) ? 1 + below(random, 700) : 1 + below(random, 70));
        const auto height = static_cast<std::uint16_t>(1 + below(random, 30));
        const std::uint16_t rowBytes = rowBytesOf(width, bits);
        PcxHeader h;
        h.bitsPerPixel = bits;
        h.planes = chance(random, 10) && planes == 1 ? 0 : planes;  // 0 counts as 1
        h.xmin = static_cast<std::uint16_t>(below(random, 3) == 0 ? below(random, 1000) : 0);
        h.ymin = static_cast<std::uint16_t>(below(random, 3) == 0 ? below(random, 1000) : 0);
        h.xmax = static_cast<std::uint16_t>(h.xmin + width - 1);
        h.ymax = static_cast<std::uint16_t>(h.ymin + height - 1);
        h.bytesPerLine = static_cast<std::uint16_t>(rowBytes + (chance(random, 50) ? below(random, 4) : 0));
        for (auto& c : h.colours) c = static_cast<std::uint8_t>(random());
        const std::size_t lineLength = std::size_t{planes} * h.bytesPerLine;

        Bytes file = test::pcxHeaderBytes(h);
        const Bytes data = randomEncode(random, randomLines(random, lineLength * height));
        file.insert(file.end(), data.begin(), data.end());
        switch (below(random, 5)) {
            case 0: break;  // the file ends with the image data
            case 1:
            case 2:
                file.push_back(0x0C);
                for (int i = 0; i < 768; ++i) file.push_back(static_cast<std::uint8_t>(random()));
                break;
            case 3:  // a cut palette
                file.push_back(0x0C);
                for (unsigned i = below(random, 768); i > 0; --i) file.push_back(static_cast<std::uint8_t>(random()));
                break;
            default:  // something else after the image
                for (unsigned i = 1 + below(random, 800); i > 0; --i)
                    file.push_back(static_cast<std::uint8_t>(random()));
        }
        if (chance(random, 15)) file.resize(128 + below(random, static_cast<unsigned>(file.size() - 128)));

        const std::string name = "round " + std::to_string(round) + ": " + std::to_string(width) + "x" +
                                 std::to_string(height) + ", " + std::to_string(planes) + " x " + std::to_string(bits) +
                                 " bits, " + std::to_string(h.bytesPerLine) + " bytes per line, " +
                                 std::to_string(file.size()) + " bytes";
        SCOPED_TRACE(name);
        const Expected want = plainRead(file);

        farFree(farAlloc(1));
        mark();
        Picture* picture = read(file);
        if (!want.valid) {
            EXPECT_EQ(picture, nullptr);
            EXPECT_EQ(loadError, kLoadInvalid);
            freePicture(picture);
        } else {
            ASSERT_NE(picture, nullptr) << "loadError " << loadError;
            EXPECT_EQ(loadError, kLoadOk);
            ASSERT_TRUE(test::picturesMatch(*picture, want.picture));
            EXPECT_EQ(test::paletteBytes(*picture), want.palette);
            freePicture(picture);
        }
        expectReleased(name);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace flipr

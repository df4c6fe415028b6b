// The modelled program's facts where they decide something: which bytes
// carry a picture signature, and which directories make a file an XAV file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/signatures.h"
#include "model/xav_layout.h"

namespace flipr {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PictureSignature, NamesEveryKnownFormatAndNothingElse) {
    struct Case {
        const char* what;
        Bytes first;
        bool signature;
    };
    const Case cases[] = {
        {"GIF on three bytes", {'G', 'I', 'F'}, true},
        {"PIC", {0x34, 0x12, 8, 0, 8, 0, 0, 0, 0, 0, 0x08, 0xFF}, true},
        {"BSAVE", {0xFD, 0, 0xB8, 0, 0, 0, 0x40, 0, 0, 0, 0, 0}, true},
        {"PCX", {0x0A, 5, 1, 8, 0, 0, 0, 0, 7, 0, 7, 0}, true},
        {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, true},
        {"JPEG", {0xFF, 0xD8, 0xFF}, true},
        {"BMP", {'B', 'M'}, true},
        {"WebP", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}, true},
        // A clip has no signature: any file is one, so none is protected as such.
        {"clip", {12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 0x55}, false},
        // A picture cut short of the loader's 12 bytes is still somebody's picture.
        {"PCX cut to its first four bytes", {0x0A, 5, 1, 8}, true},
        {"BSAVE cut to five bytes", {0xFD, 0, 0xB8, 0, 0}, true},
        {"PCX of three bytes", {0x0A, 5, 1}, false},
        {"PIC without its packed mark", {0x34, 0x12, 8, 0, 8, 0, 0, 0, 0, 0, 0x08, 0x00}, false},
        {"RIFF that is not WebP", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}, false},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model::carriesPictureSignature(c.first.data(), c.first.size()), c.signature) << c.what;
}

TEST(XavDirectory, TilesItsFileOnlyWithFramesBackToBack) {
    using Places = std::vector<model::FramePlace>;
    struct Case {
        const char* what;
        Places frames;
        std::uint64_t fileBytes;
        bool tiles;
    };
    // Header and two entries: 36 bytes before the frame data.
    const Case cases[] = {
        {"back to back, to the end", {{0, 10}, {10, 5}}, 36 + 15, true},
        {"aligned start", {{476, 36}, {512, 512}}, 36 + 1024, true},
        {"empty frames", {{0, 0}, {0, 0}}, 36, true},
        {"one byte follows", {{0, 10}, {10, 5}}, 36 + 16, false},
        {"file ends early", {{0, 10}, {10, 5}}, 36 + 14, false},
        {"a gap", {{0, 10}, {11, 4}}, 36 + 15, false},
        {"an overlap", {{0, 10}, {9, 6}}, 36 + 15, false},
        // The positions are 32-bit: a length that wraps meets the next start
        // in their arithmetic, and the file's size then tells.
        {"wrapping length", {{16, 0xFFFFFFF0u}, {0, 10}}, 36 + 10, true},
        {"no frames", {}, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model::directoryTilesFile(c.frames.data(), c.frames.size(), c.fileBytes), c.tiles) << c.what;
}

}  // namespace
}  // namespace flipr

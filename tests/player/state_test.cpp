// Index images and their hash: colour numbers from planes and packed bits.
#include <gtest/gtest.h>

#include <string>

#include "player/state.h"

namespace flipr::player {
namespace {

TEST(StateHash, Fnv1aOfKnownTexts) {
    auto hash = [](const std::string& text) {
        return fnv1a(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    EXPECT_EQ(hash(""), 0x811c9dc5u);
    EXPECT_EQ(hash("a"), 0xe40c292cu);
    EXPECT_EQ(hash("foobar"), 0xbf9cf968u);
}

TEST(StateIndex, PlanesGiveTheHigherBitsAndTheTopLineComesFirst) {
    // 4 pixels, 2 rows, two planes of 1 bit. Stored row 1 is the top line.
    State state(4, 2, 1, 2);
    state.row(0, 1)[0] = 0b1010'0000;  // plane 0: bit 0 of pixels 0 and 2
    state.row(1, 1)[0] = 0b0110'0000;  // plane 1: bit 1 of pixels 1 and 2
    state.row(0, 0)[0] = 0b0001'0000;  // bottom line, pixel 3
    EXPECT_EQ(indexImage(state), (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 0, 0, 1}));
    EXPECT_EQ(colourAt(state, 2, 0), 3u);
}

TEST(StateIndex, PixelsThatStraddleBytes) {
    // 3 bits per pixel: pixels 0..4 of one row in the bits 000 001 010 111 101.
    State state(5, 1, 3, 1);
    state.row(0, 0)[0] = 0b0000'0101;
    state.row(0, 0)[1] = 0b0111'1010;
    EXPECT_EQ(indexImage(state), (std::vector<std::uint8_t>{0, 1, 2, 7, 5}));
}

TEST(StateIndex, LayoutsDeeperThanEightBitsKeepTheLowByte) {
    State state(1, 1, 8, 3);
    state.row(0, 0)[0] = 0x12;
    state.row(1, 0)[0] = 0x34;
    state.row(2, 0)[0] = 0x56;
    EXPECT_EQ(colourAt(state, 0, 0), 0x563412u);
    EXPECT_EQ(indexImage(state), std::vector<std::uint8_t>{0x12});
}

TEST(StateDifference, FirstDifferingPixelInReadingOrder) {
    State a(10, 3, 1, 1), b(10, 3, 1, 1);
    // Bits past the 10th pixel of a row show nothing.
    b.row(0, 2)[1] = 0x3F;
    PixelDifference d;
    EXPECT_FALSE(firstDifference(a, b, d));
    b.row(0, 0)[0] = 0x80;  // bottom line, pixel 0
    b.row(0, 1)[1] = 0x40;  // middle line, pixel 9
    ASSERT_TRUE(firstDifference(a, b, d));
    EXPECT_EQ(d.x, 9u);
    EXPECT_EQ(d.y, 1u);
    EXPECT_EQ(d.a, 0u);
    EXPECT_EQ(d.b, 1u);
}

}  // namespace
}  // namespace flipr::player

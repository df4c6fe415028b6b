#include "builder/byte_masks.h"

#include <cstdint>
#include <random>

#include <gtest/gtest.h>

namespace flipr::test {
namespace {

unsigned equalBitByBit(const std::uint8_t* a, const std::uint8_t* b) {
    unsigned mask = 0;
    for (unsigned j = 0; j < 16; ++j)
        if (a[j] == b[j]) mask |= 1u << j;
    return mask;
}

// The machine's compare and the word form the browser build takes give the
// same bits, byte for byte, also for bytes with the high bit set, values
// differing only there, and 0x00 against 0x80.
TEST(ByteMasksTest, BothFormsMarkExactlyTheEqualBytes) {
    std::mt19937 random(16);
    const std::uint8_t tricky[] = {0x00, 0x80, 0x7F, 0xFF, 0x01, 0x81};
    for (int trial = 0; trial < 2000; ++trial) {
        std::uint8_t a[16], b[16];
        for (unsigned j = 0; j < 16; ++j) {
            a[j] = trial % 2 ? tricky[random() % 6] : static_cast<std::uint8_t>(random());
            b[j] = random() % 3 == 0 ? a[j] : trial % 2 ? tricky[random() % 6] : static_cast<std::uint8_t>(random());
        }
        const unsigned expected = equalBitByBit(a, b);
        ASSERT_EQ(scan::equalMask16(a, b), expected) << "trial " << trial;
        ASSERT_EQ(scan::equalMask16Words(a, b), expected) << "trial " << trial;
    }
}

TEST(ByteMasksTest, SixtyFourBytesInFourSteps) {
    std::uint8_t a[64] = {}, b[64] = {};
    for (unsigned j : {0u, 15u, 16u, 31u, 32u, 47u, 48u, 63u}) b[j] = 1;
    const std::uint64_t equal = scan::equalMask64(a, b);
    EXPECT_EQ(~equal, 0x8001800180018001ull);
}

}  // namespace
}  // namespace flipr::test

// Applying frame bodies: the worked examples, damaged bodies, and bytes that
// would land outside the picture.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "player/frame_codes.h"
#include "tests/support/xav_reader.h"

namespace flipr::player {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::singleFrameFile;

State rows(const std::vector<Bytes>& bytes) {
    State state(static_cast<std::uint16_t>(bytes[0].size()), static_cast<std::uint16_t>(bytes.size()), 8, 1);
    for (std::size_t r = 0; r < bytes.size(); ++r) std::copy(bytes[r].begin(), bytes[r].end(), state.row(0, r));
    return state;
}

TEST(FrameCodes, WorkedExampleStoresEveryCode) {
    const Bytes body = {0x81, 0xAA, 0x0A, 0x81, 0xBB,                                       // row 0
                        0x01, 0x81, 0x11, 0x44, 0x22, 0x81, 0x33, 0x03, 0x81, 0x44, 0x01};  // row 1
    const XavFile xav = singleFrameFile(8, 0, 0, 0, 12, 2, body);
    State state(12, 2, 8, 1, 0x00);
    std::size_t consumed = 0;
    std::string problem;
    ASSERT_TRUE(scanFrame(xav, xav.frames[0], consumed, problem)) << problem;
    EXPECT_EQ(consumed, body.size());
    ASSERT_TRUE(applyFrame(xav, xav.frames[0], state, FrameKind::Stored, &problem)) << problem;
    EXPECT_EQ(state.bytes, rows({{0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBB},
                                 {0, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0, 0, 0, 0x44, 0}})
                               .bytes);
}

TEST(FrameCodes, XorExampleStepsForwardAndBack) {
    const Bytes body = {0x81, 0x01, 0x0B, 0x03, 0x82, 0xFF, 0xFF, 0x06, 0x81, 0x01};
    const XavFile xav = singleFrameFile(8, 0, 0, 0, 12, 2, body);
    const State old(12, 2, 8, 1, 0x0F);
    State expected = old;
    expected.row(0, 0)[0] = 0x0E;
    expected.row(0, 1)[3] = expected.row(0, 1)[4] = 0xF0;
    expected.row(0, 1)[11] = 0x0E;
    State state = old;
    ASSERT_TRUE(applyFrame(xav, xav.frames[0], state, FrameKind::Xor));
    EXPECT_EQ(state.bytes, expected.bytes);
    ASSERT_TRUE(applyFrame(xav, xav.frames[0], state, FrameKind::Xor));
    EXPECT_EQ(state.bytes, old.bytes);
}

TEST(FrameCodes, LongFormsCoverWideRows) {
    // 300-byte row: skip 298 (00 2A 01), then a literal of 2 bytes.
    const XavFile xav = singleFrameFile(8, 0, 0, 0, 300, 1, {0x00, 0x2A, 0x01, 0x82, 0x5A, 0x5B});
    State state(300, 1, 8, 1, 0x00);
    ASSERT_TRUE(applyFrame(xav, xav.frames[0], state, FrameKind::Stored));
    EXPECT_EQ(state.row(0, 0)[297], 0x00);
    EXPECT_EQ(state.row(0, 0)[298], 0x5A);
    EXPECT_EQ(state.row(0, 0)[299], 0x5B);
}

struct DamagedBody {
    const char* fault;
    Bytes body;
    const char* problem;
};

void PrintTo(const DamagedBody& c, std::ostream* os) { *os << c.fault; }

class DamagedBodies : public ::testing::TestWithParam<DamagedBody> {};

TEST_P(DamagedBodies, AreRefusedWithTheirFault) {
    // A 12 x 2 rectangle of 8-bit pixels, one plane.
    const XavFile xav = singleFrameFile(8, 0, 0, 0, 12, 2, GetParam().body);
    std::size_t consumed = 0;
    std::string problem;
    EXPECT_FALSE(scanFrame(xav, xav.frames[0], consumed, problem));
    EXPECT_EQ(problem, GetParam().problem);
    State state(12, 2, 8, 1);
    std::string applied;
    EXPECT_FALSE(applyFrame(xav, xav.frames[0], state, FrameKind::Stored, &applied));
    EXPECT_EQ(applied, GetParam().problem);
}

TEST(FrameCodes, AFaultStopsThePlayerWhereItIs) {
    // Row 0 whole, then three bytes of row 1, then a literal cut short: the
    // state keeps what came before the fault, stored or XORed, once.
    const XavFile xav = singleFrameFile(8, 0, 0, 0, 12, 2, {0x81, 0x05, 0x0B, 0x43, 0x07, 0x83, 1, 2});
    for (const FrameKind kind : {FrameKind::Stored, FrameKind::Xor}) {
        State state(12, 2, 8, 1, 0x30);
        State expected = state;
        expected.row(0, 0)[0] = kind == FrameKind::Xor ? 0x35 : 0x05;
        for (unsigned x = 0; x < 3; ++x) expected.row(0, 1)[x] = kind == FrameKind::Xor ? 0x37 : 0x07;
        std::string problem;
        EXPECT_FALSE(applyFrame(xav, xav.frames[0], state, kind, &problem));
        EXPECT_EQ(problem, "a literal at byte 5 runs past the end of the frame");
        EXPECT_EQ(state.bytes, expected.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedBodies,
    ::testing::Values(
        DamagedBody{"empty", {}, "codes end inside the rectangle (plane 0, rectangle row 0)"},
        DamagedBody{"second-row-missing", {0x0C}, "codes end inside the rectangle (plane 0, rectangle row 1)"},
        DamagedBody{"literal-cut-short", {0x83, 1, 2}, "a literal at byte 0 runs past the end of the frame"},
        DamagedBody{"skip-past-row", {0x0D}, "a code at byte 0 runs past the end of rectangle row 0 (plane 0)"},
        DamagedBody{"repeat-past-second-row",
                    {0x0C, 0x0B, 0x42, 7},
                    "a code at byte 2 runs past the end of rectangle row 1 (plane 0)"},
        DamagedBody{"repeat-without-value", {0x4C}, "a repeat code at byte 0 has no value byte"},
        DamagedBody{"count-cut-short", {0x00, 0x0C}, "a 16-bit count at byte 0 runs past the frame"},
        DamagedBody{"count-of-zero", {0x80, 0x00, 0x00, 0x0C, 0x0C}, "a code with a count of 0 at byte 0"}),
    [](const ::testing::TestParamInfo<DamagedBody>& info) {
        std::string name = info.param.fault;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// A 5-pixel row of 3 bits takes 2 bytes; a rectangle from pixel 2 covers
// bytes 1 and 2, and byte 2 lies past the row.
TEST(FrameCodes, BytesPastTheRowMayOnlyBeSkipped) {
    State state(5, 2, 3, 1, 0x00);
    const XavFile skips = singleFrameFile(3, 0, 2, 0, 3, 1, {0x81, 0x77, 0x01});
    std::string problem;
    ASSERT_TRUE(frameWritesInside(skips, skips.frames[0], state, problem)) << problem;
    ASSERT_TRUE(applyFrame(skips, skips.frames[0], state, FrameKind::Stored));
    EXPECT_EQ(state.row(0, 0)[1], 0x77);

    const XavFile writes = singleFrameFile(3, 0, 2, 0, 3, 1, {0x82, 0x77, 0x66});
    EXPECT_FALSE(frameWritesInside(writes, writes.frames[0], state, problem));
    EXPECT_EQ(problem, "it writes outside the picture (byte 2 of a 2-byte row)");
    EXPECT_FALSE(applyFrame(writes, writes.frames[0], state, FrameKind::Stored));
}

TEST(FrameCodes, RowsPastThePictureMayOnlyBeSkipped) {
    const State state(4, 2, 8, 1);
    const XavFile skips = singleFrameFile(8, 0, 0, 1, 4, 3, {0x81, 9, 0x03, 0x04, 0x04});
    std::string problem;
    EXPECT_TRUE(frameWritesInside(skips, skips.frames[0], state, problem)) << problem;
    const XavFile writes = singleFrameFile(8, 0, 0, 1, 4, 3, {0x04, 0x81, 9, 0x03, 0x04});
    EXPECT_FALSE(frameWritesInside(writes, writes.frames[0], state, problem));
    EXPECT_EQ(problem, "it writes outside the picture (row 2 of a 2-row picture)");
}

TEST(FrameCodes, EveryPlaneGetsItsRows) {
    // Two planes of 1 bit, 16 pixels: the rectangle covers byte 1 of row 0.
    const XavFile xav = singleFrameFile(1, 1, 8, 0, 8, 1, {0x81, 0xF0, 0x81, 0x0F});
    State state(16, 1, 1, 2);
    ASSERT_TRUE(applyFrame(xav, xav.frames[0], state, FrameKind::Stored));
    EXPECT_EQ(state.bytes, (Bytes{0x00, 0xF0, 0x00, 0x0F}));
}

}  // namespace
}  // namespace flipr::player

#include "builder/delta_encoder.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/change_rect.h"
#include "builder/options.h"
#include "tests/builder/frame_support.h"

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// n bytes with no two neighbours equal, all in 1..250 (never 0, never 0xFB+).
Bytes distinct(std::size_t n, unsigned start = 0) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(1 + (start + i) % 250);
    return bytes;
}
Bytes same(std::size_t n, std::uint8_t value) { return Bytes(n, value); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class DeltaEncoderTest : public FrameTest {
protected:
    // Encodes old -> new with the rectangle found by change detection.
    Bytes encodeFound(const Planes& oldPlanes, const Planes& newPlanes, FrameEntry& entry) {
        Picture* oldPicture = makePicture(oldPlanes);
        Picture* newPicture = makePicture(newPlanes);
        EXPECT_TRUE(findChangeRect(*oldPicture, *newPicture, entry));
        Bytes body = encodeFrame(*oldPicture, *newPicture, entry);
        freePicture(oldPicture);
        freePicture(newPicture);
        return body;
    }
    Bytes encodeWith(const Planes& oldPlanes, const Planes& newPlanes, FrameEntry& entry) {
        Picture* oldPicture = makePicture(oldPlanes);
        Picture* newPicture = makePicture(newPlanes);
        Bytes body = encodeFrame(*oldPicture, *newPicture, entry);
        freePicture(oldPicture);
        freePicture(newPicture);
        return body;
    }
};

// The same tests with each way of gathering busy rows' codes (see
// Gathering); ways this processor lacks are skipped.
class DeltaEncoderWaysTest : public DeltaEncoderTest, public ::testing::WithParamInterface<Gathering> {
protected:
    void SetUp() override {
        DeltaEncoderTest::SetUp();
        if (GetParam() > widestGathering()) GTEST_SKIP() << "this processor lacks the instructions";
        ASSERT_EQ(useGathering(GetParam()), GetParam());
    }
    void TearDown() override {
        useGathering(widestGathering());
        DeltaEncoderTest::TearDown();
    }
};

std::string wayName(const ::testing::TestParamInfo<Gathering>& info) {
    const char* const names[] = {"OneByOne", "Vector16", "Vector32"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Gathering, DeltaEncoderWaysTest,
                         ::testing::Values(Gathering::kOneByOne, Gathering::kVector16, Gathering::kVector32), wayName);

TEST_F(DeltaEncoderTest, WorkedExampleTwelveByTwo) {
    Planes oldPlanes(12, 2, 8, 0, 0x00);
    Planes newPlanes = oldPlanes;
    const Bytes row0 = {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBB};
    const Bytes row1 = {0x00, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0, 0, 0, 0x44, 0x00};
    std::copy(row0.begin(), row0.end(), &newPlanes.at(0, 0, 0));
    std::copy(row1.begin(), row1.end(), &newPlanes.at(0, 1, 0));
    FrameEntry entry{};
    entry.filePos = 1234;
    const Bytes body = encodeFound(oldPlanes, newPlanes, entry);
    EXPECT_EQ(entry.left, 0);
    EXPECT_EQ(entry.width, 12);
    EXPECT_EQ(entry.top, 0);
    EXPECT_EQ(entry.height, 2);
    EXPECT_EQ(entry.filePos, 1234u);
    const Bytes expected = {
        0x81, 0xAA,  // literal AA
        0x0A,        // skip 10
        0x81, 0xBB,  // literal BB
        0x01,        // skip 1
        0x81, 0x11,  // literal 11
        0x44, 0x22,  // repeat 4 x 22 (after a pending byte)
        0x81, 0x33,  // literal 33
        0x03,        // skip 3
        0x81, 0x44,  // literal 44
        0x01,        // trailing skip 1
    };
    EXPECT_EQ(body, expected);
    EXPECT_EQ(entry.length, 16u);
}

TEST_F(DeltaEncoderTest, WorkedExampleWithXor) {
    xorMode = 1;
    Planes oldPlanes(12, 2, 8, 0, 0x0F);
    Planes newPlanes = oldPlanes;
    newPlanes.at(0, 0, 0) = 0x0E;
    newPlanes.at(0, 1, 3) = 0xF0;
    newPlanes.at(0, 1, 4) = 0xF0;
    newPlanes.at(0, 1, 11) = 0x0E;
    FrameEntry entry{};
    const Bytes body = encodeFound(oldPlanes, newPlanes, entry);
    const Bytes expected = {
        0x81, 0x01,        // literal 0F^0E
        0x0B,              // skip the rest of row 0
        0x03,              // skip 3 of row 1
        0x82, 0xFF, 0xFF,  // two equal bytes stay a literal
        0x06,              // skip 6
        0x81, 0x01,        // literal at the row's last byte
    };
    EXPECT_EQ(body, expected);
    EXPECT_EQ(entry.length, 10u);
    Planes back = newPlanes;
    EXPECT_TRUE(applyBody(back, entry, body, true));
    EXPECT_EQ(back, oldPlanes);
}

// One-row pictures of 8 bits per pixel, the rectangle being the whole row.
struct RowCase {
    const char* name;
    Bytes oldRow;
    Bytes newRow;
    Bytes body;
};

std::vector<RowCase> rowCases() {
    const Bytes d127 = distinct(127), d128 = distinct(128), d130 = distinct(130), d6 = distinct(6, 200);
    const Bytes w14 = {0x11, 0x11, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44};
    // Laid out by hand: one case a row, its codes annotated.
    // clang-format off
    std::vector<RowCase> cases = {
        {"one changed byte", {0}, {0x5A}, {0x81, 0x5A}},
        {"two equal changed bytes", {0, 0}, {7, 7}, {0x82, 7, 7}},
        {"three equal at the run start", {0, 0, 0}, {7, 7, 7}, {0x43, 7}},
        {"a byte then three equal", {0, 0, 0, 0}, {1, 7, 7, 7}, {0x84, 1, 7, 7, 7}},
        {"a byte then four equal", {0, 0, 0, 0, 0}, {1, 7, 7, 7, 7}, {0x81, 1, 0x44, 7}},
        {"a byte then two equal", {0, 0, 0}, {1, 7, 7}, {0x83, 1, 7, 7}},
        {"two equal then three equal stay literal", same(5, 0), {7, 7, 8, 8, 8}, {0x85, 7, 7, 8, 8, 8}},
        {"three equal right after a repeat code", same(6, 0), {8, 8, 8, 7, 7, 7}, {0x43, 8, 0x43, 7}},
        {"63 equal", same(63, 0), same(63, 9), {0x7F, 9}},
        {"64 equal", same(64, 0), same(64, 9), {0x40, 0x40, 0x00, 9}},
        {"a byte then 64 equal", same(65, 0), cat({{1}, same(64, 9)}), {0x81, 1, 0x40, 0x40, 0x00, 9}},
        {"127 without repeats", same(127, 0), d127, cat({{0xFF}, d127})},
        {"128 without repeats", same(128, 0), d128, cat({{0x80, 0x80, 0x00}, d128})},
        {"unchanged row of 12", same(12, 3), same(12, 3), {0x0C}},
        {"unchanged row of 63", same(63, 3), same(63, 3), {0x3F}},
        {"unchanged row of 64", same(64, 3), same(64, 3), {0x00, 0x40, 0x00}},
        {"unchanged row of 100", same(100, 3), same(100, 3), {0x00, 0x64, 0x00}},
        {"W W X X X Y Y Y Y Z Z Z Z Z", same(14, 0), w14,
         {0x85, 0x11, 0x11, 0x22, 0x22, 0x22,  // literal W W X X X
          0x44, 0x33,                          // repeat 4 x Y
          0x45, 0x44}},                        // repeat 5 x Z
        {"long literal, four equal, six more", same(140, 0), cat({d130, same(4, 0xFC), d6}),
         cat({{0x80, 0x82, 0x00}, d130, {0x44, 0xFC}, {0x86}, d6})},
        {"300-byte row: skip 298", same(300, 0), cat({same(298, 0), {5, 6}}), {0x00, 0x2A, 0x01, 0x82, 5, 6}},
        {"300-byte row: literal 130 then 68 x 5A", same(300, 0), cat({d130, same(68, 0x5A), same(102, 0)}),
         cat({{0x80, 0x82, 0x00}, d130, {0x40, 0x44, 0x00, 0x5A}, {0x00, 0x66, 0x00}})},
    };
    // Short runs read as one word when eight bytes of the row follow their
    // start, byte by byte nearer the row's end.
    cases.push_back({"a run of five across a word boundary", same(20, 0), cat({same(6, 0), {1, 2, 3, 4, 5}, same(9, 0)}),
                     {0x06, 0x85, 1, 2, 3, 4, 5, 0x09}});
    cases.push_back({"a row shorter than a word", same(5, 0), {1, 2, 2, 2, 0}, {0x84, 1, 2, 2, 2, 0x01}});
    cases.push_back({"a run of eight, then one of nine", same(20, 0),
                     cat({{1, 2, 3, 4, 5, 6, 7, 8}, {0}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, {0, 0}}),
                     cat({{0x88, 1, 2, 3, 4, 5, 6, 7, 8}, {0x01}, {0x89, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {0x02}})});
    cases.push_back({"three equal after a byte stay literal in a short run", same(16, 0),
                     cat({{1, 7, 7, 7, 2, 3}, same(10, 0)}), {0x86, 1, 7, 7, 7, 2, 3, 0x0A}});
    cases.push_back({"three equal opening a short run", same(16, 0), cat({{7, 7, 7, 1, 2}, same(11, 0)}),
                     {0x43, 7, 0x82, 1, 2, 0x0B}});
    cases.push_back({"pairs in a short run", same(16, 0), cat({{5, 5, 6, 6, 5, 5, 6}, same(9, 0)}),
                     {0x87, 5, 5, 6, 6, 5, 5, 6, 0x09}});
    cases.push_back({"a short run in the row's last seven bytes", same(12, 0), cat({same(7, 0), {4, 4, 4, 4, 9}}),
                     {0x07, 0x44, 4, 0x81, 9}});
    // Rows are read 16 and 64 bytes at a time: runs that cross those steps
    // or end on them, and runs that end with a row of whole steps.
    cases.push_back({"runs across the 16- and 64-byte steps", same(80, 0),
                     cat({same(14, 0), {1, 2, 3, 4}, same(42, 0), {5, 5, 5, 6, 7, 8}, same(14, 0)}),
                     {0x0E, 0x84, 1, 2, 3, 4, 0x2A, 0x43, 5, 0x83, 6, 7, 8, 0x0E}});
    cases.push_back({"a run ending on the 64-byte step", same(70, 0), cat({same(60, 0), {9, 8, 7, 6}, same(6, 0)}),
                     {0x3C, 0x84, 9, 8, 7, 6, 0x06}});
    cases.push_back({"a run ending a row of 64", same(64, 0), cat({same(61, 0), {3, 3, 3}}), {0x3D, 0x43, 3}});
    // A row's bytes after its whole 64-byte steps are read 16, 32, 48 or 64
    // at a time: runs that turn at byte 63, and runs reaching into that rest.
    cases.push_back({"a run from byte 63 into the rest", same(70, 0), cat({same(63, 0), {1, 2, 3}, same(4, 0)}),
                     {0x3F, 0x83, 1, 2, 3, 0x04}});
    cases.push_back({"a run ending before byte 63, then a rest of 32", same(96, 0),
                     cat({same(60, 0), {5, 6, 7}, same(33, 0)}), {0x3C, 0x83, 5, 6, 7, 0x21}});
    cases.push_back({"a run ending a row of 112 from its first step", same(112, 0), cat({same(50, 0), distinct(62)}),
                     cat({{0x32, 0xBE}, distinct(62)})});
    cases.push_back({"a run of 16 then one of 17", same(40, 0), cat({distinct(16), {0}, distinct(17, 30), same(6, 0)}),
                     cat({{0x90}, distinct(16), {0x01, 0x91}, distinct(17, 30), {0x06}})});
    cases.push_back({"sixteen equal, then a skip of 64", same(90, 0), cat({same(16, 4), same(64, 0), {1}, same(9, 0)}),
                     {0x50, 4, 0x00, 0x40, 0x00, 0x81, 1, 0x09}});
    // Changed and unchanged bytes alternating, changed first.
    for (std::size_t width : {40u, 39u}) {
        RowCase alternating{width == 40 ? "alternating 40" : "alternating 39", same(width, 0), same(width, 0), {}};
        for (std::size_t i = 0; i < width; i += 2) {
            alternating.newRow[i] = static_cast<std::uint8_t>(0x10 + i);
            alternating.body.insert(alternating.body.end(), {0x81, static_cast<std::uint8_t>(0x10 + i)});
            if (i + 1 < width) alternating.body.push_back(0x01);
        }
        cases.push_back(alternating);
    }
    // Long literals each followed by exactly four equal bytes and then more:
    // each such pair needs one byte more than its bytes, so the packer falls
    // behind its reading and must not overwrite what it has not read.
    const Bytes a = distinct(130, 0), b = distinct(130, 90), c = distinct(130, 170);
    cases.push_back({"three long literals each followed by four equal", same(408, 0),
                     cat({a, same(4, 0xFB), b, same(4, 0xFC), c, same(4, 0xFD), d6}),
                     cat({{0x80, 0x82, 0x00}, a, {0x44, 0xFB}, {0x80, 0x82, 0x00}, b, {0x44, 0xFC},
                          {0x80, 0x82, 0x00}, c, {0x44, 0xFD}, {0x86}, d6})});
    // clang-format on
    return cases;
}

TEST_F(DeltaEncoderTest, RowCodes) {
    for (const RowCase& c : rowCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.oldRow.size(), c.newRow.size());
        const auto width = static_cast<std::uint16_t>(c.oldRow.size());
        Planes oldPlanes(width, 1, 8, 0), newPlanes(width, 1, 8, 0);
        oldPlanes.bytes = c.oldRow;
        newPlanes.bytes = c.newRow;
        FrameEntry entry = rectEntry(0, width, 0, 1);
        const Bytes body = encodeWith(oldPlanes, newPlanes, entry);
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(entry.length, c.body.size());
        Planes applied = oldPlanes;
        EXPECT_TRUE(applyBody(applied, entry, body, false));
        EXPECT_EQ(applied, newPlanes);
    }
}

// The same rows as the rows of a taller rectangle: all but the last rows
// then have room in the buffer for the encoder's fast codes.
TEST_F(DeltaEncoderTest, RowCodesInATallRectangle) {
    constexpr unsigned kRows = 6;
    for (const RowCase& c : rowCases()) {
        SCOPED_TRACE(c.name);
        const auto width = static_cast<std::uint16_t>(c.oldRow.size());
        Planes oldPlanes(width, kRows, 8, 0), newPlanes(width, kRows, 8, 0);
        Bytes expected;
        for (unsigned row = 0; row < kRows; ++row) {
            std::copy(c.oldRow.begin(), c.oldRow.end(), &oldPlanes.at(0, row, 0));
            std::copy(c.newRow.begin(), c.newRow.end(), &newPlanes.at(0, row, 0));
            expected.insert(expected.end(), c.body.begin(), c.body.end());
        }
        FrameEntry entry = rectEntry(0, width, 0, kRows);
        EXPECT_EQ(encodeWith(oldPlanes, newPlanes, entry), expected);
    }
}

TEST_F(DeltaEncoderTest, AllZeroRectangleWritesNothing) {
    Planes planes(16, 4, 8, 1, 0x77);
    FrameEntry entry{};
    entry.length = 999;
    const Bytes body = encodeWith(planes, planes, entry);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(entry.length, 0u);
}

TEST_F(DeltaEncoderTest, PlaneWithoutChangesIsOneSkipPerRow) {
    Planes oldPlanes(12, 3, 8, 1, 0), newPlanes(12, 3, 8, 1, 0);
    for (unsigned row = 0; row < 3; ++row) {
        newPlanes.at(0, row, 0) = static_cast<std::uint8_t>(0xA0 + row);
        newPlanes.at(0, row, 11) = static_cast<std::uint8_t>(0xB0 + row);
    }
    FrameEntry entry{};
    const Bytes body = encodeFound(oldPlanes, newPlanes, entry);
    const Bytes expected = {
        0x81, 0xA0, 0x0A, 0x81, 0xB0,  // plane 0, row 0
        0x81, 0xA1, 0x0A, 0x81, 0xB1,  // plane 0, row 1
        0x81, 0xA2, 0x0A, 0x81, 0xB2,  // plane 0, row 2
        0x0C, 0x0C, 0x0C,              // plane 1: each row one skip of 12
    };
    EXPECT_EQ(body, expected);
}

// A plane of 128,000 bytes: the rows of interest lie past the first 64 KB.
TEST_F(DeltaEncoderTest, RowsOfAPlaneLargerThan64K) {
    std::mt19937 random(150);
    Planes oldPlanes(640, 200, 8, 0);
    for (auto& byte : oldPlanes.bytes) byte = static_cast<std::uint8_t>(random());
    Planes newPlanes = oldPlanes;
    const Bytes changed = {0x01, 0x02, 0x03, 0x04, 0x05};
    for (unsigned i = 0; i < changed.size(); ++i)
        newPlanes.at(0, 150, 100 + i) = static_cast<std::uint8_t>(oldPlanes.at(0, 150, 100 + i) ^ changed[i]);

    for (int useXor = 0; useXor <= 1; ++useXor) {
        SCOPED_TRACE(useXor ? "xor" : "plain");
        xorMode = static_cast<std::uint16_t>(useXor);
        FrameEntry entry{};
        const Bytes body = encodeFound(oldPlanes, newPlanes, entry);
        EXPECT_EQ(entry.top, 150);  // row start 96,000
        EXPECT_EQ(entry.height, 1);
        EXPECT_EQ(entry.left, 100);
        EXPECT_EQ(entry.width, 5);
        Bytes expected = {0x85};
        for (unsigned i = 0; i < changed.size(); ++i)
            expected.push_back(useXor ? changed[i] : newPlanes.at(0, 150, 100 + i));
        EXPECT_EQ(body, expected);
    }

    // Rows 150 and 199 (byte 127,999, the plane's last) both reached.
    xorMode = 0;
    newPlanes.at(0, 199, 639) ^= 0xFF;
    FrameEntry entry{};
    const Bytes body = encodeFound(oldPlanes, newPlanes, entry);
    EXPECT_EQ(entry.top, 150);
    EXPECT_EQ(entry.height, 50);
    Planes applied = oldPlanes;
    EXPECT_TRUE(applyBody(applied, entry, body, false));
    EXPECT_EQ(applied, newPlanes);
}

TEST_F(DeltaEncoderTest, BufferSizeRule) {
    struct Case {
        FrameEntry entry;
        std::uint8_t bits, lastPlane;
        std::uint32_t bytes;
    } cases[] = {
        {rectEntry(0, 8, 0, 1), 1, 0, 9},                     // one byte wide: rectBytes + 8 wins
        {rectEntry(0, 40, 0, 1), 8, 0, 60},                   // 40 wide: ceil(3 * 40 / 2) wins
        {rectEntry(0, 40, 0, 4), 8, 0, 240},                  // 40 x 4 rows
        {rectEntry(0, 39, 0, 1), 8, 0, 59},                   // rounded up
        {rectEntry(0, 640, 0, 350), 1, 3, 168000},            // 80 bytes: 120 per row, 4 planes
        {rectEntry(0, 0, 0, 0), 8, 0, 0},                     // matching pictures
        {rectEntry(0, 8192, 0, 2), 8, 0, 16},                 // 8 x 8192 wraps to 0 in 16 bits
        {rectEntry(0, 8000, 0, 65535), 8, 255, 0xFFFFFFF0u},  // saturates, leaving room to round up
    };
    for (const Case& c : cases) EXPECT_EQ(encodeBufferBytes(c.entry, c.bits, c.lastPlane), c.bytes);
}

// Random pictures and changes: every body decodes to the new picture, its
// XOR form turns the new picture back into the old one, it stays within the
// bound, and the encoder stays inside the driver's buffer size.
TEST_P(DeltaEncoderWaysTest, RandomFramesRoundTrip) {
    std::mt19937 random(20240611);
    const std::uint8_t bitChoices[] = {1, 2, 4, 8, 8, 3, 5};
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::uint8_t bits = bitChoices[random() % std::size(bitChoices)];
        const auto width = static_cast<std::uint16_t>(1 + random() % (trial % 10 == 0 ? 2200 : 90));
        const auto height = static_cast<std::uint16_t>(random() % 12);
        const auto lastPlane = static_cast<std::uint8_t>(random() % 4);
        Planes oldPlanes(width, height, bits, lastPlane);
        // Few distinct values so that repeats and equal neighbours are common.
        const unsigned alphabet = 1 + random() % 6 == 1 ? 256 : 1 + random() % 5;
        for (auto& byte : oldPlanes.bytes) byte = static_cast<std::uint8_t>(random() % alphabet);
        Planes newPlanes = oldPlanes;
        const unsigned style = random() % 4;
        for (std::size_t i = 0; i < newPlanes.bytes.size(); ++i) {
            switch (style) {
                case 0:
                    if (random() % 50 == 0) newPlanes.bytes[i] = static_cast<std::uint8_t>(random());
                    break;
                case 1: newPlanes.bytes[i] = static_cast<std::uint8_t>(random() % alphabet); break;
                case 2: newPlanes.bytes[i] = static_cast<std::uint8_t>(random()); break;
                default:
                    if (random() % 3 != 0) newPlanes.bytes[i] = static_cast<std::uint8_t>(i / 70);
                    break;
            }
        }
        for (int useXor = 0; useXor <= 1; ++useXor) {
            xorMode = static_cast<std::uint16_t>(useXor);
            FrameEntry entry{};
            const Bytes body = encodeFound(oldPlanes, newPlanes, entry);
            EXPECT_LE(body.size(), bodyBound(entry, bits, lastPlane));
            Planes applied = oldPlanes;
            ASSERT_TRUE(applyBody(applied, entry, body, useXor != 0));
            ASSERT_EQ(applied, newPlanes);
            if (useXor) {
                Planes back = newPlanes;
                ASSERT_TRUE(applyBody(back, entry, body, true));
                ASSERT_EQ(back, oldPlanes);
            }
        }
    }
}

// The codes chosen byte by byte, as the rules state them: skips of
// unchanged bytes, and for each run of changed bytes a pending literal, the
// previous value and an open repeat count.
Bytes referenceRow(const Bytes& oldRow, const Bytes& newRow, bool xorValues) {
    Bytes body;
    auto word = [&](std::size_t v) {
        body.push_back(static_cast<std::uint8_t>(v));
        body.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto skip = [&](std::size_t n) {
        if (n == 0) return;
        if (n <= 63) {
            body.push_back(static_cast<std::uint8_t>(n));
            return;
        }
        body.push_back(0x00);
        word(n);
    };
    auto literal = [&](Bytes& pending) {
        if (pending.empty()) return;
        if (pending.size() <= 127) {
            body.push_back(static_cast<std::uint8_t>(0x80 + pending.size()));
        } else {
            body.push_back(0x80);
            word(pending.size());
        }
        body.insert(body.end(), pending.begin(), pending.end());
        pending.clear();
    };
    auto pack = [&](const Bytes& run) {
        Bytes pending;
        std::size_t repeat = 0;
        std::uint8_t previous = 0;
        auto closeRepeat = [&] {
            if (repeat > (pending.empty() ? 2u : 3u)) {
                literal(pending);
                if (repeat <= 63) {
                    body.push_back(static_cast<std::uint8_t>(0x40 + repeat));
                } else {
                    body.push_back(0x40);
                    word(repeat);
                }
                body.push_back(previous);
            } else {
                pending.insert(pending.end(), repeat, previous);
            }
            repeat = 0;
        };
        for (std::size_t i = 0; i < run.size(); ++i) {
            if (i > 0 && run[i] == previous) {
                if (repeat == 0) {
                    pending.pop_back();
                    repeat = 2;
                } else {
                    ++repeat;
                }
                continue;
            }
            if (repeat > 0) closeRepeat();
            pending.push_back(run[i]);
            previous = run[i];
        }
        if (repeat > 0) closeRepeat();
        literal(pending);
    };
    std::size_t unchanged = 0;
    Bytes run;
    for (std::size_t i = 0; i < oldRow.size(); ++i) {
        if (oldRow[i] == newRow[i]) {
            if (!run.empty()) pack(run);
            run.clear();
            ++unchanged;
            continue;
        }
        if (run.empty()) skip(unchanged);
        if (run.empty()) unchanged = 0;
        run.push_back(xorValues ? static_cast<std::uint8_t>(oldRow[i] ^ newRow[i]) : newRow[i]);
    }
    if (!run.empty()) pack(run);
    skip(unchanged);
    return body;
}

// Random rows of short runs and of scrolled content, plain and XOR: the
// encoder's codes are exactly those the rules choose byte by byte.
TEST_F(DeltaEncoderTest, RowsCodedAsTheRulesChoose) {
    std::mt19937 random(77);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::size_t width = 1 + random() % (trial % 5 == 0 ? 700 : 40);
        const unsigned alphabet = 1 + random() % 4;
        const std::size_t longest = 1 + random() % 9;
        // Runs of 1 to `longest` equal values from a small alphabet.
        Bytes oldRow;
        while (oldRow.size() < width + 8)
            oldRow.insert(oldRow.end(), 1 + random() % longest, static_cast<std::uint8_t>(random() % alphabet));
        Bytes newRow;
        if (trial % 2 == 0) {
            // Moved sideways, as scrolling content is.
            const std::size_t shift = 1 + random() % 4;
            newRow.assign(oldRow.begin() + static_cast<long>(shift), oldRow.begin() + static_cast<long>(shift + width));
        } else {
            newRow.assign(oldRow.begin(), oldRow.begin() + static_cast<long>(width));
            for (auto& byte : newRow)
                if (random() % 3 == 0) byte = static_cast<std::uint8_t>(random() % (alphabet + 1));
        }
        oldRow.resize(width);
        for (int useXor = 0; useXor <= 1; ++useXor) {
            xorMode = static_cast<std::uint16_t>(useXor);
            Planes oldPlanes(static_cast<std::uint16_t>(width), 1, 8, 0),
                newPlanes(static_cast<std::uint16_t>(width), 1, 8, 0);
            oldPlanes.bytes = oldRow;
            newPlanes.bytes = newRow;
            FrameEntry entry = rectEntry(0, static_cast<std::uint16_t>(width), 0, 1);
            EXPECT_EQ(encodeWith(oldPlanes, newPlanes, entry), referenceRow(oldRow, newRow, useXor != 0));
        }
    }
}

// Whole rectangles of rows, so that the rows before the buffer's last take
// the encoder's fast codes: widths around the 16- and 64-byte steps it reads
// rows in, runs across those steps, runs of exactly 16 and 17 values, long
// skips, literals of 127 and 128 bytes, plain and XOR. Every row's codes
// are exactly those the rules choose byte by byte.
TEST_P(DeltaEncoderWaysTest, RectanglesCodedAsTheRulesChoose) {
    std::mt19937 random(4242);
    const std::size_t widths[] = {1,  2,   3,   15,  16,  17,  31,  63,  64,  65,
                                  80, 127, 128, 129, 191, 192, 193, 320, 640, 1000};
    for (int trial = 0; trial < 240; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::size_t width = widths[random() % std::size(widths)];
        const std::size_t rows = 1 + random() % 12;
        Planes oldPlanes(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), 8, 0);
        Planes newPlanes = oldPlanes;
        for (std::size_t row = 0; row < rows; ++row) {
            const unsigned alphabet = 1 + random() % 4;
            Bytes oldRow, newRow;
            const unsigned style = random() % 4;
            if (style == 0) {
                // Scrolled runs of 1 to 9 equal values.
                while (oldRow.size() < width + 8)
                    oldRow.insert(oldRow.end(), 1 + random() % 9, static_cast<std::uint8_t>(random() % alphabet));
                const std::size_t shift = 1 + random() % 4;
                newRow.assign(oldRow.begin() + static_cast<long>(shift),
                              oldRow.begin() + static_cast<long>(shift + width));
                oldRow.resize(width);
            } else if (style == 1) {
                // Runs of chosen lengths at chosen places: 15 to 17 values, or
                // 126 to 129 without repeats, after skips of up to 70 bytes.
                oldRow = same(width, 0);
                newRow = oldRow;
                for (std::size_t at = random() % 70; at < width;) {
                    const std::size_t length = random() % 2 ? 15 + random() % 3 : 126 + random() % 4;
                    const bool equal = random() % 4 == 0;
                    for (std::size_t i = 0; i < length && at + i < width; ++i)
                        newRow[at + i] = equal ? std::uint8_t{9} : static_cast<std::uint8_t>(1 + (at + i) % 250);
                    at += length + 1 + random() % 70;
                }
            } else {
                // Scattered changes, or every byte new.
                for (std::size_t i = 0; i < width; ++i)
                    oldRow.push_back(static_cast<std::uint8_t>(random() % alphabet));
                newRow = oldRow;
                for (auto& byte : newRow)
                    if (style == 3 || random() % 3 == 0) byte = static_cast<std::uint8_t>(random() % (alphabet + 1));
            }
            std::copy(oldRow.begin(), oldRow.end(), &oldPlanes.at(0, static_cast<unsigned>(row), 0));
            std::copy(newRow.begin(), newRow.end(), &newPlanes.at(0, static_cast<unsigned>(row), 0));
        }
        for (int useXor = 0; useXor <= 1; ++useXor) {
            xorMode = static_cast<std::uint16_t>(useXor);
            Bytes expected;
            for (std::size_t row = 0; row < rows; ++row) {
                const auto from = static_cast<long>(row * width), to = static_cast<long>((row + 1) * width);
                const Bytes codes =
                    referenceRow(Bytes(oldPlanes.bytes.begin() + from, oldPlanes.bytes.begin() + to),
                                 Bytes(newPlanes.bytes.begin() + from, newPlanes.bytes.begin() + to), useXor != 0);
                expected.insert(expected.end(), codes.begin(), codes.end());
            }
            FrameEntry entry = rectEntry(0, static_cast<std::uint16_t>(width), 0, static_cast<std::uint16_t>(rows));
            ASSERT_EQ(encodeWith(oldPlanes, newPlanes, entry), expected) << (useXor ? "xor" : "plain");
        }
    }
}

// Rows that follow a busy row (a code every byte or two) are coded from
// masks, packed 16 bytes at a time where every code is short and one by
// one where one is not: each kind of row after a busy one, in rectangles
// that end with the row or reach 70 bytes past it, plain and XOR, is coded
// exactly as the rules choose byte by byte.
TEST_P(DeltaEncoderWaysTest, RowsAfterABusyRowCodedAsTheRulesChoose) {
    constexpr std::size_t kWidth = 150;
    auto at = [](Bytes row, std::size_t from, const Bytes& part) {
        std::copy(part.begin(), part.end(), row.begin() + static_cast<long>(from));
        return row;
    };
    const Bytes zeros = same(kWidth, 0);
    std::mt19937 random(5);
    Bytes scrolled;
    while (scrolled.size() < kWidth) scrolled.insert(scrolled.end(), 1 + random() % 5, std::uint8_t(1 + random() % 3));
    scrolled.resize(kWidth);
    // A code every byte or two over the first n bytes.
    auto busyFor = [&zeros](std::size_t n) {
        Bytes row = zeros;
        for (std::size_t i = 0; i < n; i += 2) row[i] = static_cast<std::uint8_t>(1 + i % 3);
        return row;
    };
    const Bytes busy = busyFor(kWidth);
    struct Case {
        const char* name;
        Bytes newRow;  // against a row of zeros
    };
    const Case cases[] = {
        {"short codes everywhere", scrolled},
        {"changes only in the first 30 bytes", at(zeros, 0, distinct(30))},
        {"literals of 17 and of 130", at(at(zeros, 2, distinct(17)), 20, distinct(130))},
        {"a repeat of 70", at(zeros, 10, same(70, 7))},
        {"a skip of 63, a literal of 16", at(zeros, 63, distinct(16))},
        {"three after a repeat across a word edge", at(zeros, 59, {9, 9, 9, 9, 4, 4, 4, 1, 2})},
        {"three opening a run at a word edge", at(zeros, 63, {4, 4, 4, 1, 2})},
        {"three after a literal at a word edge", at(zeros, 60, {1, 2, 3, 4, 4, 4, 4, 2})},
        {"every byte changed", distinct(kWidth)},
        {"a literal running into the 16 bytes where a long skip begins",
         at(at(busyFor(70), 76, distinct(6)), 148, {5})},
        // Short codes, then a long one in each 16 bytes of a 32-byte step.
        {"a long skip from byte 29", busyFor(30)},
        {"a long skip from byte 39", busyFor(40)},
        {"a long skip from byte 57", busyFor(58)},
        {"a long skip from byte 85", busyFor(86)},
        {"a literal of 70 from byte 40", at(busyFor(40), 40, distinct(70))},
        {"a repeat of 64 from byte 80", at(busyFor(80), 80, same(64, 3))},
        {"short codes, a literal of 64 from byte 50, short codes", at(at(busyFor(150), 50, distinct(64)), 114, {0, 0})},
    };
    for (const Case& c : cases) {
        for (const std::size_t beyond : {std::size_t{0}, std::size_t{70}}) {
            for (int useXor = 0; useXor <= 1; ++useXor) {
                SCOPED_TRACE(std::string(c.name) + (useXor ? ", xor" : "") + ", " + std::to_string(beyond) +
                             " bytes beyond the row");
                xorMode = static_cast<std::uint16_t>(useXor);
                const Bytes newRows[] = {busy, c.newRow, c.newRow, busy};
                Planes oldPlanes(kWidth, std::size(newRows), 8, 0);
                Planes newPlanes = oldPlanes;
                Bytes expected;
                for (std::size_t row = 0; row < std::size(newRows); ++row) {
                    std::copy(newRows[row].begin(), newRows[row].end(),
                              &newPlanes.at(0, static_cast<unsigned>(row), 0));
                    const Bytes codes =
                        referenceRow(same(kWidth + beyond, 0), cat({newRows[row], same(beyond, 0)}), useXor != 0);
                    expected.insert(expected.end(), codes.begin(), codes.end());
                }
                FrameEntry entry = rectEntry(0, static_cast<std::uint16_t>(kWidth + beyond), 0,
                                             static_cast<std::uint16_t>(std::size(newRows)));
                EXPECT_EQ(encodeWith(oldPlanes, newPlanes, entry), expected);
            }
        }
    }
}

// Rectangles the caller chooses, also ones reaching past the rows or the
// last row: only the rectangle's bytes inside the picture take the new
// picture's values, and the body still covers every rectangle row.
TEST_F(DeltaEncoderTest, ChosenRectanglesEncodeExactlyTheirBytes) {
    std::mt19937 random(77);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::uint8_t bits = static_cast<std::uint8_t>(1u << (random() % 4));
        const auto width = static_cast<std::uint16_t>(1 + random() % 60);
        const auto height = static_cast<std::uint16_t>(1 + random() % 8);
        const auto lastPlane = static_cast<std::uint8_t>(random() % 3);
        Planes oldPlanes(width, height, bits, lastPlane), newPlanes(width, height, bits, lastPlane);
        for (auto& byte : oldPlanes.bytes) byte = static_cast<std::uint8_t>(random() % 3);
        for (auto& byte : newPlanes.bytes) byte = static_cast<std::uint8_t>(random() % 3);
        const unsigned perByte = 8 / bits;
        FrameEntry entry = rectEntry(static_cast<std::uint16_t>(random() % oldPlanes.rowBytes() * perByte),
                                     static_cast<std::uint16_t>((1 + random() % (oldPlanes.rowBytes() + 2)) * perByte),
                                     static_cast<std::uint16_t>(random() % height),
                                     static_cast<std::uint16_t>(1 + random() % (height + 2)));
        const Bytes body = encodeWith(oldPlanes, newPlanes, entry);
        Planes expected = oldPlanes;
        const unsigned leftBytes = entry.left / perByte, rectBytes = entry.width / perByte;
        for (unsigned k = 0; k <= lastPlane; ++k)
            for (unsigned row = entry.top; row < std::min<unsigned>(height, entry.top + entry.height); ++row)
                for (unsigned column = leftBytes;
                     column < std::min<unsigned>(oldPlanes.rowBytes(), leftBytes + rectBytes); ++column)
                    expected.at(k, row, column) = newPlanes.at(k, row, column);
        Planes applied = oldPlanes;
        ASSERT_TRUE(applyBody(applied, entry, body, false));
        ASSERT_EQ(applied, expected);
    }
}

// A new picture of another geometry: the old geometry applies, and bytes the
// new picture does not hold read as 0, however its block is surrounded.
TEST_F(DeltaEncoderTest, NewPictureWithFewerPlanesAndRows) {
    Planes oldPlanes(16, 6, 8, 2, 0);
    oldPlanes.at(2, 5, 15) = 0x66;  // a byte the new picture does not have
    Planes smaller(16, 4, 8, 0, 0);
    smaller.at(0, 1, 3) = 0x11;
    Picture* oldPicture = makePicture(oldPlanes);
    Picture* newPicture = makePicture(smaller);
    // Whatever lies after the new block must stay out of the frame.
    const Paragraph after = farAllocBytes(4096);
    ASSERT_NE(after, 0);
    std::memset(farBytes(after), 0xEE, 4096);

    FrameEntry entry{};
    ASSERT_TRUE(findChangeRect(*oldPicture, *newPicture, entry));
    EXPECT_EQ(entry.left, 3);
    EXPECT_EQ(entry.width, 13);
    EXPECT_EQ(entry.top, 1);
    EXPECT_EQ(entry.height, 5);
    const Bytes body = encodeFrame(*oldPicture, *newPicture, entry);
    Planes expected(16, 6, 8, 2, 0);
    expected.at(0, 1, 3) = 0x11;
    Planes applied = oldPlanes;
    EXPECT_TRUE(applyBody(applied, entry, body, false));
    EXPECT_EQ(applied, expected);

    Paragraph release = after;
    farRelease(release);
    freePicture(oldPicture);
    freePicture(newPicture);
}

}  // namespace
}  // namespace flipr::test

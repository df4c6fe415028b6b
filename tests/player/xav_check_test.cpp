// The structural check: a table of damages to a sound file and the problem
// each one gives; files that are not XAV files at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "model/xav_layout.h"
#include "player/xav_check.h"
#include "player/xav_file.h"
#include "tests/builder/expected_output.h"
#include "tests/support/harness.h"

namespace flipr::player {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::EntryBytes;
using test::putBytes;
using test::xavHead;

// Two frames of a 12 x 2 picture, 8 bits: the first changes row 0 (5 bytes
// of codes), the second nothing.
Bytes soundFile() {
    const Bytes codes = {0x81, 0xAA, 0x0A, 0x81, 0xBB};
    Bytes file = xavHead(2, 8, 0, {EntryBytes{0, 5, 12, 1, 0, 0}, EntryBytes{5, 0, 0, 0, 0, 0}});
    putBytes(file, codes);
    return file;
}

// The same frame aligned to 512-byte sectors: 36 bytes of directory, 476
// leading zeros, 5 bytes of codes and 507 of alignment.
Bytes alignedFile() {
    Bytes file = xavHead(2, 8, 0, {EntryBytes{476, 512, 12, 1, 0, 0}, EntryBytes{988, 0, 0, 0, 0, 0}});
    file.resize(512, 0);
    putBytes(file, {0x81, 0xAA, 0x0A, 0x81, 0xBB});
    file.resize(1024, 0);
    return file;
}

void set16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct Damage {
    const char* name;
    std::function<Bytes()> file;
    unsigned frame;
    const char* problem;
};

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class Damages : public ::testing::TestWithParam<Damage> {};

TEST_P(Damages, GiveTheirProblem) {
    XavFile xav;
    std::string error;
    ASSERT_TRUE(parseXav(GetParam().file(), xav, error)) << error;
    const Layout layout = examineXav(xav);
    ASSERT_FALSE(layout.problems.empty());
    EXPECT_EQ(layout.problems[0].frame, GetParam().frame);
    EXPECT_EQ(layout.problems[0].text, GetParam().problem);
}

// Laid out by hand: one damage a row.
// clang-format off
std::vector<Damage> damageTable() {
    return {
        Damage{"cut_short", [] { Bytes b = soundFile(); b.pop_back(); return b; }, 1,
               "its 5 bytes at file offset 36 run past the end of the file (40 bytes)"},
        Damage{"byte_after_last_frame", [] { Bytes b = soundFile(); b.push_back(0); return b; }, 0,
               "1 byte follows the last frame"},
        Damage{"gap_between_frames", [] { Bytes b = soundFile(); b[20] = 6; b.push_back(0); return b; }, 2,
               "starts at position 6, not right after the frame before it (5)"},
        Damage{"empty_rectangle_with_bytes", [] { Bytes b = soundFile(); b[24] = 1; b.push_back(0x01); return b; }, 2,
               "its rectangle is empty but it has 1 byte"},
        Damage{"empty_rectangle_not_zero", [] { Bytes b = soundFile(); set16(b, 32, 3); return b; }, 2,
               "its rectangle is empty (0 x 0) but not all zero (left 3, top 0)"},
        Damage{"code_past_its_row", [] { Bytes b = soundFile(); b[38] = 0x0C; return b; }, 1,
               "a code at byte 2 runs past the end of rectangle row 0 (plane 0)"},
        Damage{"codes_short_of_the_rectangle", [] { Bytes b = soundFile(); set16(b, 14, 2); return b; }, 1,
               "codes end inside the rectangle (plane 0, rectangle row 1)"},
        Damage{"unaligned_bytes_after_codes", [] { Bytes b = soundFile(); b[8] = 6; b[20] = 6; b.push_back(0); return b; }, 0,
               "the frames are aligned, but the first one starts at file offset 36, on no sector boundary"},
        Damage{"alignment_not_zero", [] { Bytes b = alignedFile(); b[600] = 1; return b; }, 1,
               "the 507 bytes after its codes are not all zero (byte 88 of the frame)"},
        Damage{"leading_alignment_not_zero", [] { Bytes b = alignedFile(); b[100] = 1; return b; }, 0,
               "the 476 bytes before the first frame are not all zero (byte 100)"},
        Damage{"pad_of_a_whole_sector", [] {
                   Bytes b = alignedFile();
                   b[8] = 0x00; b[9] = 0x04;  // length 1024: 1019 alignment bytes
                   b[20] = 0xDC; b[21] = 0x05;
                   b.resize(1536, 0);
                   return b; }, 1,
               "its 1019 alignment bytes after 5 bytes of codes fit no sector multiple the frames before it share"}};
}
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, Damages, ::testing::ValuesIn(damageTable()),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(XavCheck, SoundFilesHaveNoProblems) {
    XavFile xav;
    std::string error;
    ASSERT_TRUE(parseXav(soundFile(), xav, error)) << error;
    Layout layout = examineXav(xav);
    EXPECT_TRUE(layout.problems.empty());
    EXPECT_EQ(layout.codeBytes, 5u);
    EXPECT_EQ(layout.sectorBytes, 0u);

    ASSERT_TRUE(parseXav(alignedFile(), xav, error)) << error;
    layout = examineXav(xav);
    EXPECT_TRUE(layout.problems.empty()) << problemLine("f", layout.problems.at(0));
    EXPECT_EQ(layout.sectorBytes, 512u);
    EXPECT_EQ(layout.leadingBytes, 476u);
    EXPECT_EQ(layout.alignmentBytes, 476u + 507u);
    EXPECT_EQ(layout.frames[0].codeBytes, 5u);
}

struct NotXav {
    const char* name;
    Bytes bytes;
    const char* error;
};

void PrintTo(const NotXav& c, std::ostream* os) { *os << c.name; }

class NotXavFiles : public ::testing::TestWithParam<NotXav> {};

TEST_P(NotXavFiles, AreRefused) {
    XavFile xav;
    std::string error;
    EXPECT_FALSE(parseXav(GetParam().bytes, xav, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotXavFiles,
    ::testing::Values(
        NotXav{"three_bytes", {1, 0, 8}, "not an XAV file: 3 bytes, shorter than the 4-byte header"},
        NotXav{"no_bits", {0, 0, 0, 0}, "not an XAV file: 0 bits per pixel (pictures have 1 to 15)"},
        NotXav{"a_gif", {'G', 'I', 'F', '8', '9', 'a'}, "not an XAV file: 70 bits per pixel (pictures have 1 to 15)"},
        NotXav{"directory_past_the_end",
               {2, 0, 8, 0, 1, 2, 3},
               "not an XAV file, or cut short: its directory of 2 frames needs 36 bytes, the file has 7"}),
    [](const ::testing::TestParamInfo<NotXav>& info) { return std::string(info.param.name); });

TEST(XavFile, PositionsFarPastTheFileDoNotWrapIntoIt) {
    Bytes file = xavHead(1, 8, 0, {EntryBytes{0xFFFFFFF0u, 0x20, 4, 1, 0, 0}});
    file.resize(64, 0);
    XavFile xav;
    std::string error;
    ASSERT_TRUE(parseXav(file, xav, error));
    EXPECT_FALSE(xav.frames[0].inside);
    EXPECT_FALSE(examineXav(xav).problems.empty());
}

// The output check of the builder asks only whether a file is laid out as an
// XAV file (model::directoryTilesFile); the check here says what is wrong
// with one that is not. They agree: a file with frames tiles exactly when the
// check finds none of the placement faults, on every damage of the table and
// every XAV fuzz file. (Positions whose 32-bit sums wrap, which the builder
// adds as the modelled program does, are not among them.)
TEST(XavCheck, AgreesWithTheOutputChecksTestOfAnXavFile) {
    std::vector<std::pair<std::string, Bytes>> files = {{"sound", soundFile()}, {"aligned", alignedFile()}};
    for (const Damage& damage : damageTable()) files.emplace_back(damage.name, damage.file());
    for (const char* folder : {"fuzz/corpus/xav", "fuzz/regressions/xav"}) {
        const std::filesystem::path directory = std::filesystem::path(FLIPR_SOURCE_DIR) / folder;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            const std::string text = test::sourceFileText(std::string(folder) + "/" + entry.path().filename().string());
            files.emplace_back(entry.path().filename().string(), Bytes(text.begin(), text.end()));
        }
    }
    for (const auto& [name, bytes] : files) {
        XavFile xav;
        std::string error;
        if (!parseXav(bytes, xav, error)) continue;  // the builder's read of the directory fails as well
        std::vector<model::FramePlace> places;
        for (const XavFrame& f : xav.frames) places.push_back(model::FramePlace{f.filePos, f.length});
        const bool tiles = model::directoryTilesFile(places.data(), places.size(), xav.fileSize());
        bool placementFault = false;
        for (const Problem& problem : examineXav(xav).problems)
            for (const char* fault : {"not right after the frame before it", "run past the end of the file",
                                      "follows the last frame", "follow the last frame"})
                placementFault = placementFault || problem.text.find(fault) != std::string::npos;
        EXPECT_EQ(tiles, xav.frameCount != 0 && !placementFault) << name;
    }
}

}  // namespace
}  // namespace flipr::player

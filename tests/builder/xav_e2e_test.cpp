// End-to-end runs of the built program: whole standard output, exit code and
// the whole XAV file, with expected frame bodies worked out by hand from the
// code table (skip 0x01-0x3F / 0x00 n16, repeat 0x41-0x7F v / 0x40 n16 v,
// literal 0x81-0xFF ... / 0x80 n16 ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/builder/expected_output.h"
#include "tests/support/clip_writer.h"
#include "tests/support/harness.h"
#include "tests/support/xav_reader.h"

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

RunResult run(const ScratchDir& dir, const std::vector<std::string>& args) { return runFlipr(args, dir.path()); }

std::vector<std::string> split(const std::string& words) { return test::splitWords(words); }

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kTooShort = {0x01, 0x02};  // not even a picture header

// ---------------------------------------------------------------------------
// Usage text and option errors.

struct UsageCase {
    const char* what;
    const char* args;
    bool version;
};

TEST(DriverUsage, PrintsUsageAndCreatesNothing) {
    const UsageCase cases[] = {
        {"no arguments", "", false},
        {"output and one picture", "out a", false},
        {"slow mode, output and one picture", "/s out a", true},
        {"options only", "/s /x /2", true},
        {"two options, output and one picture", "/x /d:1 out a", true},
        {"unknown option letter", "/q out a b", false},
        {"unknown letter after good options", "/s -k out a b", false},
        {"lone slash", "/ out a b", false},
        {"lone dash", "- out a b", false},
        {"negative sector count", "/d:-1 out a b", false},
        {"a later negative sector count wins", "/d:1 /d:-2 out a b", false},
        {"sector count that wraps negative", "/d:40000 out a b", false},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const char* name : {"a.pic", "b.pic"}) dir.write(name, clipFile(flat(1)));
        const RunResult r = run(dir, split(c.args));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, (c.version ? kVersionLine : "") + usageText());
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.pic", "b.pic"}));
    }
}

// ---------------------------------------------------------------------------
// Option spellings, seen through the leading alignment and the frame body.
// a.pic is four bytes 03, b.pic four bytes 05: a plain frame is 44 05
// (repeat 4 x 05), an XOR frame 44 06.

struct OptionCase {
    const char* options;
    std::uint32_t sectorBytes;
    bool xorFrames;
};

TEST(DriverOptions, SpellingsGiveTheirSettings) {
    const OptionCase cases[] = {
        {"", 0, false},
        {"/d:1", 512, false},
        {"-D:1", 512, false},
        {"/d:4", 2048, false},
        {"/d=4", 2048, false},    // any separator character
        {"/d:0x2", 1024, false},  // hexadecimal after 0x
        {"/d1", 0, false},        // the number starts at the fourth character
        {"/d12", 1024, false},
        {"/d", 0, false},
        {"/d:", 0, false},
        {"/d:0", 0, false},
        {"/d:2 /d:1", 512, false},  // the last one wins
        {"/d:-1 /d:1", 512, false},
        {"/d:1 /d:0", 0, false},
        {"/x", 0, true},
        {"-X", 0, true},
        {"/xyz", 0, true},  // letters after the option letter are ignored
        {"/s", 0, false},
        {"/slow /x /d:1", 512, true},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.options);
        ScratchDir dir;
        dir.write("a.pic", clipFile(flat(0x03)));
        dir.write("b.pic", clipFile(flat(0x05)));
        const RunResult r = run(dir, concat(split(c.options), {"out", "a", "b"}));

        const std::uint32_t s = c.sectorBytes;
        const std::uint32_t leading = s == 0 || 20 % s == 0 ? 0 : s - 20 % s;
        const std::uint32_t length = s == 0 ? 2 : s;
        Bytes expected = xavHead(1, 8, 0, {{leading, length, 4, 1, 0, 0}});
        putZeros(expected, leading);
        putBytes(expected, {0x44, static_cast<std::uint8_t>(c.xorFrames ? 0x06 : 0x05)});  // repeat 4 x v
        putZeros(expected, length - 2);

        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, kVersionLine + progressLine("a.pic", "b.pic", 4, 1, 0, 0, 2, leading) +
                                summaryText("out.xav", 20 + leading + length, 1, leading + length));
        EXPECT_EQ(dir.read("out.xav"), expected);
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.pic", "b.pic", "out.xav"}));
    }
}

// ---------------------------------------------------------------------------
// The progress line: a1.pic vs a2.pic, rectangle left 10, top 20, width 100,
// height 50, encoded length 1234 at position 0.
//
// 110 x 70 pixels at 8 bits, old picture all 00. In the new one rows 20-29
// and 69 hold 100 alternating bytes 01 02 from column 10 (a literal of 100:
// E4 and the bytes, 101 bytes each), rows 30-35 hold 100 bytes 07 there
// (repeat: 40 64 00 07), rows 36-68 are unchanged (skip 100: 00 64 00).
// 11 x 101 + 6 x 4 + 33 x 3 = 1234.

TEST(DriverProgress, LineLayoutAndWholeFile) {
    RawPicture oldPicture = rawPicture(110, 70);
    RawPicture newPicture = oldPicture;
    const Bytes literalRow = alternating(100);
    Bytes body;
    for (int row = 20; row < 70; ++row) {
        const bool literal = row < 30 || row == 69;
        const bool repeat = row >= 30 && row < 36;
        for (int c = 0; c < 100; ++c) {
            if (literal) newPicture.at(0, row, 10 + c) = literalRow[c];
            if (repeat) newPicture.at(0, row, 10 + c) = 0x07;
        }
        if (literal) {
            body.push_back(0xE4);  // literal of 100
            putBytes(body, literalRow);
        } else if (repeat) {
            putBytes(body, {0x40, 0x64, 0x00, 0x07});  // repeat 100 x 07
        } else {
            putBytes(body, {0x00, 0x64, 0x00});  // skip 100
        }
    }
    ASSERT_EQ(body.size(), 1234u);
    Bytes expected = xavHead(1, 8, 0, {{0, 1234, 100, 50, 10, 20}});
    putBytes(expected, body);

    for (const char* options : {"", "/s"}) {
        SCOPED_TRACE(options);
        ScratchDir dir;
        dir.write("a1.pic", clipFile(oldPicture));
        dir.write("a2.pic", clipFile(newPicture));
        const RunResult r = run(dir, concat(split(options), {"anim", "a1", "a2"}));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, kVersionLine + "a1.pic vs a2.pic" + std::string(12, ' ') +  // names filled to 28
                                " from:10,20  "                                         // 4 digits + 2 blanks
                                " to:109,69 "                                           // 5 digits + 1 blank
                                " len:  1234  pos:      0\r\n"
                                "\r\nanim.xav is 1254 bytes long with 1 frames"
                                "\r\nEach frame is an average of 1234 bytes long\r\n");
        EXPECT_EQ(dir.read("anim.xav"), expected);
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"a1.pic", "a2.pic", "anim.xav"}));
    }
}

// ---------------------------------------------------------------------------
// Plain and XOR bodies of a 12 x 2 picture, in memory and in slow mode.

struct BodyCase {
    const char* what;
    const char* options;
    std::uint8_t oldFill;
    std::vector<std::vector<std::uint8_t>> newRows;
    Bytes body;
};

TEST(DriverBodies, PlainAndXorFrames) {
    const BodyCase cases[] = {
        {"plain",
         "",
         0x00,
         {{0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBB}, {0, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0, 0, 0, 0x44, 0}},
         {
             0x81, 0xAA,  // literal AA
             0x0A,        // skip 10
             0x81, 0xBB,  // literal BB
             0x01,        // skip 1
             0x81, 0x11,  // literal 11
             0x44, 0x22,  // repeat 4 x 22
             0x81, 0x33,  // literal 33
             0x03,        // skip 3
             0x81, 0x44,  // literal 44
             0x01,        // skip 1
         }},
        {"xor",
         "/x",
         0x0F,
         {{0x0E, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
          {0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0E}},
         {
             0x81, 0x01,        // literal 0F^0E
             0x0B,              // skip 11
             0x03,              // skip 3
             0x82, 0xFF, 0xFF,  // literal 0F^F0 twice
             0x06,              // skip 6
             0x81, 0x01,        // literal 0F^0E
         }},
    };
    for (const BodyCase& c : cases) {
        for (const char* slow : {"", "/s "}) {
            SCOPED_TRACE(std::string(c.what) + " " + slow);
            ScratchDir dir;
            dir.write("old.pic", clipFile(rawPicture(12, 2, 8, 1, c.oldFill)));
            dir.write("new.pic", clipFile(rowsPicture(c.newRows)));
            const RunResult r = run(dir, split(std::string(slow) + c.options + " out old new"));
            Bytes expected = xavHead(1, 8, 0, {{0, static_cast<std::uint32_t>(c.body.size()), 12, 2, 0, 0}});
            putBytes(expected, c.body);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.output, kVersionLine + progressLine("old.pic", "new.pic", 12, 2, 0, 0, long(c.body.size()), 0) +
                                    summaryText("out.xav", long(expected.size()), 1, long(c.body.size())));
            EXPECT_EQ(dir.read("out.xav"), expected);
            EXPECT_FALSE(dir.exists("pic1.tmp"));
            EXPECT_FALSE(dir.exists("pic2.tmp"));
        }
    }
}

// ---------------------------------------------------------------------------
// Alignment of a 700-byte frame: 99 x 7 pixels, every row 99 alternating
// bytes over an all-zero picture (E3 and the bytes: 100 bytes a row).

struct AlignCase {
    const char* options;
    std::uint32_t leading, length, fileBytes;
};

TEST(DriverAlignment, LeadingAndTrailingZeros) {
    const AlignCase cases[] = {
        {"", 0, 700, 720},
        {"/d:1", 492, 1024, 1536},
        {"/d:4", 2028, 2048, 4096},
        {"/d:3", 1516, 1536, 3072},
    };
    RawPicture newPicture = rawPicture(99, 7);
    Bytes body;
    for (int row = 0; row < 7; ++row) {
        const Bytes bytes = alternating(99, static_cast<std::uint8_t>(row + 1), 0x80);
        for (int c = 0; c < 99; ++c) newPicture.at(0, row, c) = bytes[c];
        body.push_back(0xE3);  // literal of 99
        putBytes(body, bytes);
    }
    ASSERT_EQ(body.size(), 700u);
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.options);
        ScratchDir dir;
        dir.write("a.pic", clipFile(rawPicture(99, 7)));
        dir.write("b.pic", clipFile(newPicture));
        const RunResult r = run(dir, concat(split(c.options), {"out", "a", "b"}));
        Bytes expected = xavHead(1, 8, 0, {{c.leading, c.length, 99, 7, 0, 0}});
        putZeros(expected, c.leading);
        putBytes(expected, body);
        putZeros(expected, c.length - 700);
        ASSERT_EQ(expected.size(), c.fileBytes);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, kVersionLine + progressLine("a.pic", "b.pic", 99, 7, 0, 0, 700, c.leading) +
                                summaryText("out.xav", c.fileBytes, 1, c.leading + c.length));
        EXPECT_EQ(dir.read("out.xav"), expected);
    }
}

// 31 frames with 512-byte sectors: header and directory take exactly 500
// bytes, so 12 zero bytes lead. Thirty matching frames take no room at all;
// the last frame (44 05) is padded to 512. The pictures come from a
// numbered sequence, expanded by the program.
TEST(DriverAlignment, ThirtyOneFramesAndMatchingFramesTakeNoRoom) {
    ScratchDir dir;
    for (int i = 1; i <= 32; ++i) {
        const std::string name = numberedName("p", i, ".pic", 2);
        dir.write(name, clipFile(flat(i == 32 ? 0x05 : 0x00)));
    }
    const RunResult r = run(dir, {"/d:1", "walk", "p01.pic+32"});

    std::vector<EntryBytes> entries(30, EntryBytes{12, 0, 0, 0, 0, 0});
    entries.push_back({12, 512, 4, 1, 0, 0});
    Bytes expected = xavHead(31, 8, 0, entries);
    ASSERT_EQ(expected.size(), 500u);
    putZeros(expected, 12);
    putBytes(expected, {0x44, 0x05});  // repeat 4 x 05
    putZeros(expected, 510);

    std::string output = kVersionLine;
    auto name = [](int i) { return numberedName("p", i, ".pic", 2); };
    for (int i = 1; i < 31; ++i) output += progressLine(name(i), name(i + 1), 0, 0, 0, 0, 0, 12);
    output += progressLine(name(31), name(32), 4, 1, 0, 0, 2, 12);
    output += summaryText("walk.xav", 1024, 31, (12 + 512) / 31);

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, output);
    EXPECT_EQ(dir.read("walk.xav"), expected);
}

// Two identical pictures: the change field says so, the entry is all zero
// but for its position, and alignment adds nothing after the frame.
TEST(DriverAlignment, IdenticalPicturesAddNoBytes) {
    for (const char* options : {"", "/d:1", "/s /d:1"}) {
        SCOPED_TRACE(options);
        ScratchDir dir;
        dir.write("p0.pic", clipFile(flat(0x42)));
        dir.write("p1.pic", clipFile(flat(0x42)));
        const RunResult r = run(dir, concat(split(options), {"out", "p0", "p1"}));
        const std::uint32_t leading = std::string(options).empty() ? 0 : 492;
        Bytes expected = xavHead(1, 8, 0, {{leading, 0, 0, 0, 0, 0}});
        putZeros(expected, leading);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, kVersionLine + "p0.pic vs p1.pic" + std::string(12, ' ') + "     pictures match     " +
                                " len:     0  pos:" + padLeft(std::to_string(leading), 7) + "\r\n" +
                                summaryText("out.xav", 20 + leading, 1, leading));
        EXPECT_EQ(dir.read("out.xav"), expected);
    }
}

// A matching pair in the middle of a run: its entry is zero, its position is
// the next frame's.
TEST(DriverAlignment, MatchingPairInTheMiddle) {
    ScratchDir dir;
    dir.write("p0.pic", clipFile(flat(0x00)));
    dir.write("p1.pic", clipFile(flat(0x00)));
    dir.write("p2.pic", clipFile(flat(0x05)));
    const RunResult r = run(dir, {"/d:1", "out", "p0", "p1", "p2"});
    Bytes expected = xavHead(2, 8, 0, {{476, 0, 0, 0, 0, 0}, {476, 512, 4, 1, 0, 0}});
    putZeros(expected, 476);
    putBytes(expected, {0x44, 0x05});
    putZeros(expected, 510);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kVersionLine + progressLine("p0.pic", "p1.pic", 0, 0, 0, 0, 0, 476) +
                            progressLine("p1.pic", "p2.pic", 4, 1, 0, 0, 2, 476) +
                            summaryText("out.xav", 1024, 2, (476 + 512) / 2));
    EXPECT_EQ(dir.read("out.xav"), expected);
}

// ---------------------------------------------------------------------------
// "/2": p0, p1, p3, p5, ... Pictures that must not be used are not valid
// picture files, so opening one would end the run.

struct SkipCase {
    const char* what;
    const char* options;
    int pictures;
    std::vector<int> used;
    std::uint32_t leading;
};

TEST(DriverSkipAlternate, UsesEveryOtherPictureAfterTheFirst) {
    const SkipCase cases[] = {
        {"seven pictures", "/2", 7, {0, 1, 3, 5}, 0},
        {"six pictures", "/2", 6, {0, 1, 3}, 0},
        {"three pictures", "-2", 3, {0, 1}, 0},
        {"two pictures: no frames", "/2", 2, {0}, 0},
        {"two pictures, aligned: no frames", "/2 /d:1", 2, {0}, 508},
        {"two pictures in slow mode: no frames", "/s /2", 2, {0}, 0},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::vector<std::string> args = split(c.options);
        args.push_back("out");
        for (int i = 0; i < c.pictures; ++i) {
            const std::string name = numberedName("p", i, ".pic");
            const bool used = std::find(c.used.begin(), c.used.end(), i) != c.used.end();
            dir.write(name, used ? clipFile(flat(static_cast<std::uint8_t>(0x10 + i))) : kTooShort);
            args.push_back(name);
        }
        const RunResult r = run(dir, args);

        const std::uint16_t frames = static_cast<std::uint16_t>(c.used.size() - 1);
        std::vector<EntryBytes> entries;
        std::string output = kVersionLine;
        Bytes data;
        for (std::uint16_t k = 0; k < frames; ++k) {
            entries.push_back({2u * k, 2, 4, 1, 0, 0});
            const int from = c.used[k], to = c.used[k + 1];
            putBytes(data, {0x44, static_cast<std::uint8_t>(0x10 + to)});  // repeat 4 x new value
            output +=
                progressLine(numberedName("p", from, ".pic"), numberedName("p", to, ".pic"), 4, 1, 0, 0, 2, 2 * k);
        }
        Bytes expected = xavHead(frames, 8, 0, entries);
        putZeros(expected, c.leading);
        putBytes(expected, data);
        const long dataBytes = long(c.leading + data.size());
        output += summaryText("out.xav", long(expected.size()), frames, frames ? dataBytes / frames : 0);

        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, output);
        EXPECT_EQ(dir.read("out.xav"), expected);
        EXPECT_FALSE(dir.exists("pic1.tmp"));
    }
}

// ---------------------------------------------------------------------------
// Default extensions: only for names without any dot, a dot in a directory
// part counts.

struct NameCase {
    const char* what;
    std::vector<std::string> args;      // run from scratch/work
    std::vector<std::string> pictures;  // paths below scratch
    std::string xavPath;                // below scratch
    std::string shownOld, shownNew, shownXav;
};

TEST(DriverNames, DefaultExtensionsOnlyWithoutAnyDot) {
    const NameCase cases[] = {
        {"plain names", {"out", "a", "b"}, {"work/a.pic", "work/b.pic"}, "work/out.xav", "a.pic", "b.pic", "out.xav"},
        {"names with extensions",
         {"out.anim", "a.clp", "b.x"},
         {"work/a.clp", "work/b.x"},
         "work/out.anim",
         "a.clp",
         "b.x",
         "out.anim"},
        {"leading parent directory",
         {"../out", "../pics/a", "../pics/b"},
         {"pics/a", "pics/b"},
         "out",
         "../pics/a",
         "../pics/b",
         "../out"},
        {"dot only in a directory part",
         {"sub.d/out", "sub.d/a", "b"},
         {"work/sub.d/a", "work/b.pic"},
         "work/sub.d/out",
         "sub.d/a",
         "b.pic",
         "sub.d/out"},
        {"names after the options may start with a dash",
         {"out", "-x", "b"},
         {"work/-x.pic", "work/b.pic"},
         "work/out.xav",
         "-x.pic",
         "b.pic",
         "out.xav"},
        {"upper case arrives lower-cased",
         {"OUT", "A", "B"},
         {"work/a.pic", "work/b.pic"},
         "work/out.xav",
         "a.pic",
         "b.pic",
         "out.xav"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::filesystem::create_directories(dir.path() + "/work/sub.d");
        dir.write(c.pictures[0], clipFile(flat(0x03)));
        dir.write(c.pictures[1], clipFile(flat(0x05)));
        const RunResult r = runFlipr(c.args, dir.path() + "/work");
        Bytes expected = xavHead(1, 8, 0, {{0, 2, 4, 1, 0, 0}});
        putBytes(expected, {0x44, 0x05});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, kVersionLine + progressLine(c.shownOld, c.shownNew, 4, 1, 0, 0, 2, 0) +
                                summaryText(c.shownXav, 22, 1, 2));
        EXPECT_EQ(dir.read(c.xavPath), expected);
    }
}

// Names that do not fit 63 characters once the extension is added are
// refused before any file is created; those that fit are used whole.
struct LongNameCase {
    const char* what;
    std::string xav;
    std::vector<std::string> pictures;  // as typed; files are written with ".pic" when dotless
    int exitCode;
    std::string outputAfterVersion;  // empty: a successful run
    std::string xavFile;
};

TEST(DriverNames, LongNames) {
    const std::string n59(59, 'o'), n60(60, 'o'), p60(60, 'p'), p63 = std::string(59, 'p') + ".pic";
    const LongNameCase cases[] = {
        {"output name of 63 with its extension", n59, {"a", "b"}, 0, "", n59 + ".xav"},
        {"output name of 64 with its extension", n60, {"a", "b"}, 1, kWriteError, ""},
        {"output name of 64 with a dot", n60 + ".xav", {"a", "b"}, 1, kWriteError, ""},
        {"picture name of 63 with a dot", "out", {"a", p63}, 0, "", "out.xav"},
        {"picture name of 64 with its extension", "out", {"a", p60}, 1, invalidPictureText(p60 + ".pic"), ""},
        {"first picture name too long", "out", {p60, "a"}, 1, invalidPictureText(p60 + ".pic"), ""},
    };
    for (const LongNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::vector<std::string> files;
        for (const std::string& p : c.pictures) {
            const std::string file = p.find('.') == std::string::npos ? p + ".pic" : p;
            dir.write(file, clipFile(flat(file == "a.pic" ? 0x03 : 0x05)));
            files.push_back(file);
        }
        const RunResult r = run(dir, concat({c.xav}, c.pictures));
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (c.exitCode == 0) {
            Bytes expected = xavHead(1, 8, 0, {{0, 2, 4, 1, 0, 0}});
            putBytes(expected, {0x44, 0x05});
            EXPECT_EQ(dir.read(c.xavFile), expected);
            EXPECT_EQ(r.output.substr(0, kVersionLine.size()), kVersionLine);
        } else {
            EXPECT_EQ(r.output, kVersionLine + c.outputAfterVersion);
            std::sort(files.begin(), files.end());
            EXPECT_EQ(dir.files(), files);
        }
    }
}

// With "/2" a picture that is never used is never looked at, however long
// its name.
TEST(DriverNames, UnusedPictureNameIsNotChecked) {
    ScratchDir dir;
    dir.write("a.pic", clipFile(flat(0x03)));
    dir.write("b.pic", clipFile(flat(0x05)));
    dir.write("c.pic", clipFile(flat(0x07)));
    const RunResult r = run(dir, {"/2", "out", "a", "b", std::string(70, 'q'), "c"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output,
              kVersionLine + progressLine("a.pic", "b.pic", 4, 1, 0, 0, 2, 0) + summaryText("out.xav", 22, 1, 2));
}

// ---------------------------------------------------------------------------
// Frames of 0x8000 and 0x8001 bytes: rows of alternating bytes over zeros,
// each row a long literal 80 lo hi and the bytes.

struct LongFrameCase {
    std::uint16_t width, height;
    std::uint32_t length;
};

TEST(DriverLongFrames, WrittenWhole) {
    const LongFrameCase cases[] = {
        {4093, 8, 0x8000},
        {3638, 9, 0x8001},
    };
    for (const LongFrameCase& c : cases) {
        SCOPED_TRACE(c.length);
        RawPicture newPicture = rawPicture(c.width, c.height);
        Bytes body;
        for (int row = 0; row < c.height; ++row) {
            const Bytes bytes =
                alternating(c.width, static_cast<std::uint8_t>(0x21 + row), static_cast<std::uint8_t>(0x61 + row));
            for (int x = 0; x < c.width; ++x) newPicture.at(0, row, x) = bytes[x];
            putBytes(body, {0x80, static_cast<std::uint8_t>(c.width & 0xFF), static_cast<std::uint8_t>(c.width >> 8)});
            putBytes(body, bytes);
        }
        ASSERT_EQ(body.size(), c.length);
        for (const char* options : {"", "/s"}) {
            SCOPED_TRACE(options);
            ScratchDir dir;
            dir.write("a.pic", clipFile(rawPicture(c.width, c.height)));
            dir.write("b.pic", clipFile(newPicture));
            const RunResult r = run(dir, concat(split(options), {"out", "a", "b"}));
            Bytes expected = xavHead(1, 8, 0, {{0, c.length, c.width, c.height, 0, 0}});
            putBytes(expected, body);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.output, kVersionLine + progressLine("a.pic", "b.pic", c.width, c.height, 0, 0, c.length, 0) +
                                    summaryText("out.xav", 20 + long(c.length), 1, c.length));
            EXPECT_EQ(dir.read("out.xav"), expected);
        }
    }
}

// ---------------------------------------------------------------------------
// The summary: frames of 100 and 50 bytes give a 186-byte file, average 75.
// p1 is 99 alternating bytes over p0's zeros (E3 + 99 bytes); p2 changes the
// first 49 of them (B1 + 49 bytes).
TEST(DriverSummary, FileSizeAndAverage) {
    ScratchDir dir;
    const Bytes row1 = alternating(99);
    Bytes row2 = row1;
    for (int c = 0; c < 49; ++c) row2[c] = static_cast<std::uint8_t>(row1[c] | 0x10);
    dir.write("p0.pic", clipFile(rawPicture(99, 1)));
    dir.write("p1.pic", clipFile(rowsPicture({row1})));
    dir.write("p2.pic", clipFile(rowsPicture({row2})));
    const RunResult r = run(dir, {"out", "p0.pic+3"});
    Bytes expected = xavHead(2, 8, 0, {{0, 100, 99, 1, 0, 0}, {100, 50, 49, 1, 0, 0}});
    expected.push_back(0xE3);
    putBytes(expected, row1);
    expected.push_back(0xB1);
    putBytes(expected, Bytes(row2.begin(), row2.begin() + 49));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, kVersionLine + progressLine("p0.pic", "p1.pic", 99, 1, 0, 0, 100, 0) +
                            progressLine("p1.pic", "p2.pic", 49, 1, 0, 0, 50, 100) +
                            "\r\nout.xav is 186 bytes long with 2 frames"
                            "\r\nEach frame is an average of 75 bytes long\r\n");
    EXPECT_EQ(dir.read("out.xav"), expected);
}

// ---------------------------------------------------------------------------
// Write failures the file system gives, and what is left behind.

struct WriteFailCase {
    const char* what;
    const char* args;
    const char* blockingDirectory;  // a directory where a file must be created
};

TEST(DriverWriteFailure, ReportedWithExitCodeOne) {
    const WriteFailCase cases[] = {
        {"output in a missing directory", "nodir/out a b", nullptr},
        {"output name taken by a directory", "out a b", "out.xav"},
        {"slow mode, first temporary file blocked", "/s out a b", "pic1.tmp"},
        {"slow mode, second temporary file blocked", "/s out a b", "pic2.tmp"},
    };
    for (const WriteFailCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("a.pic", clipFile(flat(0x03)));
        dir.write("b.pic", clipFile(flat(0x05)));
        if (c.blockingDirectory) std::filesystem::create_directory(dir.path() + "/" + c.blockingDirectory);
        const RunResult r = run(dir, split(c.args));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, kVersionLine + kWriteError);
        // Neither a partial output nor a temporary file of the run is left.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.pic", "b.pic"}));
        EXPECT_FALSE(std::filesystem::is_regular_file(dir.path() + "/out.xav"));
    }
}

// ---------------------------------------------------------------------------
// Pictures that cannot be used end the run with the picture message.

struct InvalidCase {
    const char* what;
    Bytes second;  // b.pic; a.pic is 4 x 1 at 8 bits
    bool secondExists;
};

TEST(DriverInvalidPicture, FirstPictureLeavesNoFile) {
    ScratchDir dir;
    dir.write("x.pic", kTooShort);
    dir.write("b.pic", clipFile(flat(0x05)));
    const RunResult r = run(dir, {"out", "x", "b"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, kVersionLine + invalidPictureText("x.pic"));
    EXPECT_FALSE(dir.exists("out.xav"));
}

TEST(DriverInvalidPicture, LaterPictureAndOtherGeometries) {
    RawPicture twoPlanes = rawPicture(8, 1, 4, 2, 0x03);  // 4 bytes a row, like a.pic
    const InvalidCase cases[] = {
        {"too short", kTooShort, true},
        {"missing", {}, false},
        {"other width", clipFile(rawPicture(5, 1, 8, 1, 0x03)), true},
        {"other height", clipFile(rawPicture(4, 2, 8, 1, 0x03)), true},
        {"other bits per pixel, same row bytes", clipFile(rawPicture(8, 1, 4, 1, 0x03)), true},
        {"other plane count", clipFile(twoPlanes), true},
        {"much smaller", clipFile(rawPicture(1, 1, 8, 1, 0x03)), true},
    };
    for (const InvalidCase& c : cases) {
        for (const char* options : {"", "/s"}) {
            SCOPED_TRACE(std::string(c.what) + " " + options);
            ScratchDir dir;
            dir.write("a.pic", clipFile(flat(0x03)));
            if (c.secondExists) dir.write("b.pic", c.second);
            const RunResult r = run(dir, concat(split(options), {"out", "a", "b"}));
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.output, kVersionLine + invalidPictureText("b.pic"));
            // Nothing of the failed run is left.
            std::vector<std::string> expected{"a.pic"};
            if (c.secondExists) expected.push_back("b.pic");
            EXPECT_EQ(dir.files(), expected);
        }
    }
}

// A failure in the second frame, after the first frame was written, leaves
// the earlier output of that name as it was.
TEST(DriverInvalidPicture, EarlierOutputStays) {
    ScratchDir dir;
    dir.write("a.pic", clipFile(flat(0x03)));
    dir.write("b.pic", clipFile(flat(0x05)));
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    dir.write("out.xav", earlier);
    const RunResult r = run(dir, {"out", "a", "b", "c"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, kVersionLine + progressLine("a.pic", "b.pic", 4, 1, 0, 0, 2, 0) + invalidPictureText("c.pic"));
    EXPECT_EQ(dir.read("out.xav"), earlier);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.pic", "b.pic", "out.xav"}));
}

// ---------------------------------------------------------------------------
// An encode buffer that needs more than 65,535 paragraphs: 8 planes of 1 bit,
// 8 x 65535 pixels (512 KB, one picture at a time in slow mode), changed in
// the bottom and top rows of plane 0. The allowance, 9 bytes a row, is
// 4,718,520 bytes (294,908 paragraphs): the count must not wrap into a small
// block, and the report names what the frame needs, 4,608k.
TEST(DriverMemory, EncodeBufferBeyondSixteenBitParagraphs) {
    ScratchDir dir;
    RawPicture p0 = rawPicture(8, 65535, 1, 8, 0x00);
    RawPicture p1 = p0;
    p1.at(0, 0, 0) = 0x80;
    p1.at(0, 65534, 0) = 0x01;
    dir.write("a.pic", packedClipFile(p0));
    dir.write("b.pic", packedClipFile(p1));
    const RunResult r = run(dir, {"/s", "out", "a", "b"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string start = kVersionLine + "a.pic vs b.pic" + std::string(14, ' ') + " from:0,0    " + " to:7,65534" +
                              "External Memory allocation overflow, 4608k requested,  ";
    EXPECT_EQ(r.output.substr(0, start.size()), start);
    ASSERT_GE(r.output.size(), 10u);
    EXPECT_EQ(r.output.substr(r.output.size() - 10), "k free\r\n\r\n");
}

// ---------------------------------------------------------------------------
// Random sequences in several geometries: every frame turns the older
// picture into the newer one, XOR frames also the newer into the older; the
// rectangle is the smallest one holding every changed byte; slow mode gives
// the same file and leaves no temporary file behind.

struct Geometry {
    std::uint16_t width, height;
    std::uint8_t bpp, planes;
};

std::vector<RawPicture> randomSequence(const Geometry& g, std::mt19937& random, int count) {
    std::vector<RawPicture> pictures;
    RawPicture p = rawPicture(g.width, g.height, g.bpp, g.planes);
    for (std::uint8_t& b : p.data) b = static_cast<std::uint8_t>(random());
    pictures.push_back(p);
    for (int i = 1; i < count; ++i) {
        switch (random() % 4) {
            case 0: break;  // the same picture again
            case 1:         // a few scattered bytes
                for (int n = 0; n < 3; ++n)
                    p.data[random() % p.data.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
                break;
            case 2: {  // a block in one plane, filled with one value or noise
                const int plane = static_cast<int>(random() % g.planes);
                const int r0 = static_cast<int>(random() % g.height), c0 = static_cast<int>(random() % p.rowBytes());
                const int r1 = r0 + static_cast<int>(random() % (g.height - r0));
                const int c1 = c0 + static_cast<int>(random() % (p.rowBytes() - c0));
                const bool noise = random() % 2;
                const std::uint8_t v = static_cast<std::uint8_t>(random());
                for (int r = r0; r <= r1; ++r)
                    for (int c = c0; c <= c1; ++c) p.at(plane, r, c) = noise ? static_cast<std::uint8_t>(random()) : v;
                break;
            }
            default:  // everything new
                for (std::uint8_t& b : p.data) b = static_cast<std::uint8_t>(random() % 3);
        }
        pictures.push_back(p);
    }
    return pictures;
}

// The smallest rectangle of whole bytes holding every difference, in pixels.
EntryBytes changeRectangle(const RawPicture& a, const RawPicture& b) {
    int minC = 1 << 30, maxC = -1, minR = 1 << 30, maxR = -1;
    for (int plane = 0; plane < a.planes; ++plane)
        for (int r = 0; r < a.height; ++r)
            for (int c = 0; c < a.rowBytes(); ++c)
                if (const_cast<RawPicture&>(a).at(plane, r, c) != const_cast<RawPicture&>(b).at(plane, r, c)) {
                    minC = std::min(minC, c), maxC = std::max(maxC, c);
                    minR = std::min(minR, r), maxR = std::max(maxR, r);
                }
    if (maxC < 0) return {0, 0, 0, 0, 0, 0};
    const int perByte = 8 / a.bitsPerPixel;
    return {0,
            0,
            static_cast<std::uint16_t>((maxC - minC + 1) * perByte),
            static_cast<std::uint16_t>(maxR - minR + 1),
            static_cast<std::uint16_t>(minC * perByte),
            static_cast<std::uint16_t>(minR)};
}

class DriverRoundTrip : public ::testing::TestWithParam<Geometry> {};

TEST_P(DriverRoundTrip, FramesReproduceTheSequence) {
    const Geometry g = GetParam();
    std::mt19937 random(1988u + g.bpp * 16u + g.planes + g.width);
    const std::vector<RawPicture> pictures = randomSequence(g, random, 9);

    ScratchDir dir;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        names.push_back(numberedName("f", static_cast<int>(i), ".clp"));
        dir.write(names.back(), clipFile(pictures[i]));
    }

    Bytes plainFile, xorFile;
    for (const char* options : {"", "/x", "/s", "/s /x", "/x /d:1"}) {
        SCOPED_TRACE(options);
        // Stale temporary files are overwritten and removed.
        dir.write("pic1.tmp", std::string("stale"));
        dir.write("pic2.tmp", std::string("stale"));
        const bool slow = std::string(options).find("/s") != std::string::npos;
        if (!slow) {
            std::filesystem::remove(dir.path() + "/pic1.tmp");
            std::filesystem::remove(dir.path() + "/pic2.tmp");
        }
        const bool xorFrames = std::string(options).find("/x") != std::string::npos;
        const bool aligned = std::string(options).find("/d") != std::string::npos;
        const RunResult r = run(dir, concat(split(options), concat({"out"}, names)));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_FALSE(dir.exists("pic1.tmp"));
        EXPECT_FALSE(dir.exists("pic2.tmp"));

        const Bytes file = dir.read("out.xav");
        if (!aligned) {
            Bytes& same = xorFrames ? xorFile : plainFile;
            if (same.empty()) {
                same = file;
            } else {
                EXPECT_EQ(file, same) << "slow mode gives another file";
            }
        }
        player::XavFile xav;
        player::Layout layout;
        ASSERT_TRUE(soundXav(file, xav, &layout));
        ASSERT_EQ(xav.frameCount, pictures.size() - 1);
        EXPECT_EQ(xav.bitsPerPixel, g.bpp);
        EXPECT_EQ(xav.lastPlane, g.planes - 1);
        if (aligned) {
            EXPECT_EQ(xav.dataStart() + xav.frames[0].filePos, 512u);
            EXPECT_EQ(layout.sectorBytes, 512u);
        } else {
            EXPECT_EQ(layout.alignmentBytes, 0u);
        }

        for (std::size_t k = 0; k + 1 < pictures.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const player::XavFrame& f = xav.frames[k];
            const EntryBytes rect = changeRectangle(pictures[k], pictures[k + 1]);
            EXPECT_EQ(f.width, rect.width);
            EXPECT_EQ(f.height, rect.height);
            EXPECT_EQ(f.left, rect.left);
            EXPECT_EQ(f.top, rect.top);

            RawPicture forward = pictures[k];
            ASSERT_TRUE(applyFrame(xav, static_cast<unsigned>(k), forward, xorFrames));
            EXPECT_EQ(forward.data, pictures[k + 1].data);
            if (aligned) {
                EXPECT_EQ(f.length % 512, 0u);
                EXPECT_EQ(f.fileOffset % 512, 0u);
            }
            if (xorFrames) {
                RawPicture backward = pictures[k + 1];
                ASSERT_TRUE(applyFrame(xav, static_cast<unsigned>(k), backward, true));
                EXPECT_EQ(backward.data, pictures[k].data);
            }
        }
        EXPECT_EQ(r.output.substr(0, kVersionLine.size()), kVersionLine);
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(file.size() - xav.dataStart());
        const std::string summary =
            summaryText("out.xav", long(file.size()), xav.frameCount, dataBytes / xav.frameCount);
        ASSERT_GE(r.output.size(), summary.size());
        EXPECT_EQ(r.output.substr(r.output.size() - summary.size()), summary);
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, DriverRoundTrip,
                         ::testing::Values(Geometry{37, 9, 8, 1}, Geometry{37, 9, 4, 1}, Geometry{37, 9, 2, 1},
                                           Geometry{37, 9, 1, 1}, Geometry{37, 9, 1, 4}, Geometry{19, 6, 2, 4},
                                           Geometry{150, 40, 8, 1}));

// ---------------------------------------------------------------------------
// The quick-start example: its pictures build a file whose frames play the
// sequence through, in a few megabytes of memory.
TEST(DriverExample, ExampleSequenceBuilds) {
    const std::string generator = (std::filesystem::path(fliprBinary()).parent_path() / "flipr_make_example").string();
    if (!std::filesystem::exists(generator)) GTEST_SKIP() << "flipr_make_example not built";
    ScratchDir dir;
    ASSERT_EQ(std::system((generator + " " + dir.path() + "/example").c_str()), 0);
    std::vector<RawPicture> pictures;
    for (int i = 1; i <= 8; ++i) {
        const Bytes clip = dir.read("example/walk0" + std::to_string(i) + ".clp");
        ASSERT_EQ(clip.size(), 11u + 64 * 48);
        RawPicture p = rawPicture(64, 48);
        std::copy(clip.begin() + 11, clip.end(), p.data.begin());
        pictures.push_back(p);
    }
    const RunResult r = runFlipr({"walk", "walk01.clp+8"}, dir.path() + "/example");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    player::XavFile xav;
    ASSERT_TRUE(soundXav(dir.read("example/walk.xav"), xav));
    ASSERT_EQ(xav.frameCount, 7);
    for (int k = 0; k < 7; ++k) {
        RawPicture shown = pictures[k];
        ASSERT_TRUE(applyFrame(xav, static_cast<unsigned>(k), shown, false));
        EXPECT_EQ(shown.data, pictures[k + 1].data) << "frame " << k;
        EXPECT_GT(xav.frames[k].width, 0);
    }
}

}  // namespace
}  // namespace flipr::test

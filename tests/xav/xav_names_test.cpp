// File names reach the terminal escaped: C0 and C1 controls and the
// backslash as escapes in every text that xav prints, JSON's own escapes
// with --json.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/json_text.h"
#include "tests/support/drawing.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/xav/xav_test_support.h"

namespace flipr::test {
namespace {

struct NameCase {
    std::string name, shown, json;
};

TEST(ShownNames, ControlsAndBackslashAreEscapedAndNothingElse) {
    const std::vector<NameCase> cases = {
        {"walk.xav", "walk.xav", "\"walk.xav\""},
        {"a\x1b]0;title\x07z", "a\\x1b]0;title\\x07z", "\"a\\u001b]0;title\\u0007z\""},
        {"tab\tnew\nline\r", "tab\\x09new\\x0aline\\x0d", "\"tab\\u0009new\\u000aline\\u000d\""},
        {"back\\slash\"", "back\\\\slash\"", "\"back\\\\slash\\\"\""},
        {"del\x7f", "del\\x7f", "\"del\\u007f\""},
        // C1 as UTF-8 (U+009B, CSI), and as a bare byte.
        {"c1\xc2\x9b", "c1\\xc2\\x9b", "\"c1\\u009b\""},
        {"bare\x9b", "bare\\x9b", "\"bare\\ufffd\""},
        // Other characters as they are; bytes that are not UTF-8 escaped.
        {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\x9e", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\x9e",
         "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\x9e\""},
        {"cut\xe2\x80", "cut\\xe2\\x80", "\"cut\\ufffd\\ufffd\""},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf", "\"overlong\\ufffd\\ufffd\""},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80", "\"surrogate\\ufffd\\ufffd\\ufffd\""},
        {std::string("nul\0z", 5), "nul\\x00z", "\"nul\\u0000z\""},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(player::shownName(c.name), c.shown) << c.shown;
        EXPECT_EQ(player::jsonString(c.name), c.json) << c.shown;
    }
}

// The commands with a hostile name: no raw control byte reaches either
// stream, and the name shows escaped.
TEST(ShownNames, EveryCommandPrintsThemEscaped) {
    ScratchDir dir;
    const Drawing d = movingSquare(16, 8, 4, 2);
    // Picture names go through flipr's own expansion, in which a backslash
    // parts folders: the XAV file's name holds one.
    const std::string hostile = "f\x1b[2j\x07\xc2\x9b";
    const std::string shown = "f\\x1b[2j\\x07\\xc2\\x9b";
    for (unsigned k = 0; k < 2; ++k) {
        GifPicture g;
        g.width = 16;
        g.height = 8;
        g.pixels = d.states[k];
        g.globalTable = gifTestTable(4);
        dir.write(hostile + std::to_string(k + 1) + ".gif", gifFile(g));
    }
    ASSERT_EQ(runFlipr({"out", hostile + "1.gif+2"}, dir.path()).exitCode, 0);
    const std::string xavName = hostile + "\\.xav", xavShown = shown + "\\\\.xav";
    std::filesystem::rename(dir.path() + "/out.xav", dir.path() + "/" + xavName);
    auto rawControls = [](const std::string& text) {
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\n') || u == 0x7f || u == 0x9b) return true;
        }
        return false;
    };
    struct Run {
        std::vector<std::string> arguments;
        std::string expected;  // in standard output or error
    };
    const std::vector<Run> runs = {
        {{"info", xavName}, xavShown + ": 1 frame"},
        {{"info", xavName + "x"}, "xav: " + xavShown + "x: cannot open"},
        {{"check", xavName, hostile + "1.gif+2"}, xavShown + ": sound, and plays the pictures"},
        {{"check", xavName, hostile + "1.gif+3"}, "xav: " + xavShown + ": 3 pictures given"},
        {{"pictures", hostile + "1.gif+3"}, "   1  " + shown + "1.gif"},
        {{"pictures", hostile + "1.gif+3"}, "xav: " + shown + "3.gif: "},
        {{"render", xavName, "--first", hostile + "9.gif", "-o", "a.gif"}, "xav: " + shown + "9.gif: "},
        {{"render", xavName, "--first", hostile + "1.gif", "-o", hostile + "1.gif"}, "xav: " + shown + "1.gif: is "},
        {{"info", "--json", xavName}, "{\"file\":\"f\\u001b[2j\\u0007\\u009b\\\\.xav\""},
        {{hostile}, "xav: unknown command '" + shown + "'"},
    };
    for (const Run& r : runs) {
        const ProgramRun run = runXav(r.arguments, dir.path());
        EXPECT_FALSE(rawControls(run.out)) << run.out;
        EXPECT_FALSE(rawControls(run.err)) << run.err;
        EXPECT_NE((run.out + run.err).find(r.expected), std::string::npos)
            << r.expected << "\nout: " << run.out << "\nerr: " << run.err;
    }
}

}  // namespace
}  // namespace flipr::test

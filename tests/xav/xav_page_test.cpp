// The page xav writes, opened in headless Chromium with #selftest: the
// hash of every state it decodes equals the C++ player's, for a stored and
// an XOR file, forwards and back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "player/picture_run.h"
#include "player/playback.h"
#include "tests/support/drawing.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/xav/xav_test_support.h"

namespace flipr::test {
namespace {

// Pads to eight lower-case digits, so 0x1a gives "0000001a"; the ninth char holds the terminating
// zero. The hashes are compared as text, so the padding and case matter.
std::string hex(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// The lines the page must write, from the C++ player.
std::string playerLines(const std::string& xavPath, const std::string& firstPath, bool xorFrames) {
    player::XavFile xav;
    player::LoadedPicture first;
    std::string error;
    EXPECT_TRUE(player::readXavFile(xavPath, xav, error)) << error;
    EXPECT_TRUE(player::readPicture(firstPath, first, error)) << error;
    // The frame kind is passed in by the caller, so xorFrames has to agree with how the file was
    // built.
    player::Player play(xav, first.state, xorFrames ? player::FrameKind::Xor : player::FrameKind::Stored);
    std::string lines;
    // The bound is inclusive: state 0 is listed too, which gives frameCount + 1 "frame" lines.
    for (unsigned k = 0; k <= xav.frameCount; ++k) {
        play.seek(k);
        lines += "frame " + std::to_string(k) + " " + hex(player::fnv1a(player::indexImage(play.state()))) + "\n";
    }
    // Going back continues with the same Player, which now stands at the last state. The test
    // comes before the decrement, so the unsigned counter stops cleanly at 0: a frameCount of 3
    // gives back 2, 1, 0, and a frameCount of 0 gives no line.
    if (xorFrames)
        for (unsigned k = xav.frameCount; k-- > 0;) {
            play.seek(k);
            lines += "back " + std::to_string(k) + " " + hex(player::fnv1a(player::indexImage(play.state()))) + "\n";
        }
    return lines + "done\n";
}

// The text of the element with id "selftest" in the page's DOM.
std::string selfTest(const std::string& page) {
    // The profile lies beside the page, which keeps the run apart from the user's own browser
    // profile. The virtual time budget, in milliseconds, lets the page's script work before the
    // DOM is dumped.
    std::vector<std::string> arguments = {"--headless",
                                          "--disable-gpu",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--user-data-dir=" + std::filesystem::path(page).parent_path().string() +
                                              "/profile",
                                          "--dump-dom",
                                          "--virtual-time-budget=20000",
                                          "file://" + page + "#selftest"};
    // Chromium refuses to start as root while its sandbox is on.
    if (geteuid() == 0) arguments.insert(arguments.begin(), "--no-sandbox");
    const ProgramRun run = runProgram("/usr/bin/chromium", arguments, ".");
    const std::size_t id = run.out.find("id=\"selftest\"");
    // The message takes the place of the hashes, so the failed comparison shows how the browser's
    // output began.
    if (id == std::string::npos) return "no selftest element: " + run.out.substr(0, 300);
    const std::size_t start = run.out.find('>', id) + 1;
    // This is a plain text search, so the text ends at the first '<', even that of a child
    // element.
    const std::size_t end = run.out.find('<', start);
    std::string text = run.out.substr(start, end - start);
    // One line each, however the page separates them.
    std::string lines;
    for (const char c : text) lines += c == '\r' ? '\n' : c;
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    // Exactly one newline ends the text, as in playerLines.
    return lines + "\n";
}

TEST(XavPage, SelfTestHashesEqualThePlayers) {
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
    ScratchDir dir;
    const Drawing d = movingSquare(45, 20, 16, 6);
    // File names count from 1 while states count from 0: state 0 becomes p1.pcx.
    for (unsigned k = 0; k < d.states.size(); ++k)
        dir.write("p" + std::to_string(k + 1) + ".pcx", pcxFileFor(planesOf(d, k, 1, 4)));
    // Both passes use the same file names, so each compares its results before the next one
    // builds.
    for (const bool xorFrames : {false, true}) {
        SCOPED_TRACE(xorFrames ? "XOR" : "stored");
        std::vector<std::string> build = {"anim", "p1.pcx+6"};
        std::vector<std::string> render = {"render", "anim.xav", "--first", "p1.pcx", "-o", "anim.html"};
        if (xorFrames) {
            build.insert(build.begin(), "/x");
            render.push_back("--xor");
        }
        ASSERT_EQ(runFlipr(build, dir.path()).exitCode, 0);
        const ProgramRun run = runXav(render, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(selfTest(dir.path() + "/anim.html"),
                  playerLines(dir.path() + "/anim.xav", dir.path() + "/p1.pcx", xorFrames));
    }
}

}  // namespace
}  // namespace flipr::test

// The page writer, and the written page in headless Chromium: its self-test
// lines against the states of animations flipr builds, a screenshot of the
// first picture, and the controls driven as a user would.
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/viewer/viewer_cases.h"
#include "viewer/html_writer.h"

namespace flipr::test {
namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text of the element `<TAG id="ID" ...>` in dumped HTML.
std::string elementText(const std::string& html, const std::string& tag, const std::string& id) {
    const std::size_t open = html.find("<" + tag + " id=\"" + id + "\"");
    if (open == std::string::npos) return {};
    const std::size_t start = html.find('>', open) + 1;
    return html.substr(start, html.find("</" + tag + ">", start) - start);
}

xav::HtmlViewerInput smallInput() {
    xav::HtmlViewerInput in;
    in.title = "a.xav";
    in.xavBytes = {0, 0, 8, 0};
    in.width = 2;
    in.height = 1;
    in.bitsPerPixel = 8;
    in.planes = 1;
    in.firstPlanes = {1, 2};
    in.palette = std::vector<std::uint8_t>(6, 0x80);
    return in;
}

TEST(HtmlWriter, Base64) {
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
        {{0xFF, 0xFE}, "//4="},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(xav::base64(bytes), text);
}

TEST(HtmlWriter, PageHoldsTheSourcesAndTheData) {
    xav::HtmlViewerInput in = smallInput();
    in.title = "<b>&\"walk\".xav";
    in.xorFrames = true;
    in.delayMs = 40;
    const std::string page = xav::htmlViewerPage(in);
    for (const char* source : {"xav_player.js", "viewer.js", "viewer.css"})
        EXPECT_NE(page.find(readText(std::string(FLIPR_SOURCE_DIR) + "/viewer/" + source)), std::string::npos)
            << source << " is not in the page as it stands in the source tree";
    EXPECT_EQ(page.find("@@"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("<h1 id=\"title\">&lt;b&gt;&amp;&quot;walk&quot;.xav</h1>"), std::string::npos);
    EXPECT_NE(page.find("\"width\":2,\"height\":1,\"bitsPerPixel\":8,\"planes\":1,\"xorFrames\":true,\"delayMs\":40,"
                        "\"palette\":\"gICAgICA\",\"first\":\"AQI=\",\"xav\":\"AAAIAA==\""),
              std::string::npos);
}

TEST(HtmlWriter, WritesThePageWholeOrNotAtAll) {
    ScratchDir dir;
    std::string error;
    const std::string path = dir.path() + "/page.html";
    dir.write("page.html", std::string("old"));
    ASSERT_TRUE(xav::writeHtmlViewer(path, smallInput(), error)) << error;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"page.html"});
    EXPECT_EQ(readText(path), xav::htmlViewerPage(smallInput()));

    const std::string missing = dir.path() + "/no/such/dir/page.html";
    EXPECT_FALSE(xav::writeHtmlViewer(missing, smallInput(), error));
    EXPECT_EQ(error, "cannot write " + missing + ": No such file or directory");

    xav::HtmlViewerInput bad = smallInput();
    bad.firstPlanes.push_back(0);
    EXPECT_FALSE(xav::writeHtmlViewer(dir.path() + "/bad.html", bad, error));
    EXPECT_EQ(error, "cannot write " + dir.path() + "/bad.html: the first picture holds 3 bytes, 2 expected");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"page.html"});
}

TEST(HtmlWriter, RefusesLayoutsItCannotShow) {
    // 8 bits x 3 and 4 planes are true colour; every other layout above 8
    // bits would show in false colours.
    for (const auto& [bits, planes, refused] : std::vector<std::tuple<std::uint8_t, std::uint8_t, bool>>{
             {8, 3, false}, {8, 4, false}, {1, 8, false}, {8, 2, true}, {4, 4, true}, {12, 1, true}, {1, 9, true}}) {
        xav::HtmlViewerInput in = smallInput();
        in.bitsPerPixel = bits;
        in.planes = planes;
        in.firstPlanes.assign((std::size_t{in.width} * bits + 7) / 8 * in.height * planes, 0);
        const std::string problem = xav::htmlViewerProblem(in);
        EXPECT_EQ(!problem.empty(), refused) << int{bits} << " x " << int{planes} << ": " << problem;
        if (refused) {
            const std::string start = "its pictures are " + std::to_string(bits) +
                                      (bits == 1 ? " bit x " : " bits x ") + std::to_string(planes) + " plane";
            EXPECT_EQ(problem.rfind(start, 0), 0u) << problem;
        }
    }
}

// --- The page in Chromium ------------------------------------------------------

// $CHROMIUM when set, else the distribution's; empty when not there.
std::string chromiumPath() {
    const char* env = std::getenv("CHROMIUM");
    const std::vector<std::string> candidates =
        env && *env ? std::vector<std::string>{env}
                    : std::vector<std::string>{"/usr/bin/chromium", "/usr/local/bin/chromium"};
    for (const std::string& path : candidates)
        if (::access(path.c_str(), X_OK) == 0) return path;
    return {};
}

class Chromium : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = chromiumPath();
        if (binary_.empty())
            GTEST_SKIP() << "chromium is not installed (apt-get install chromium): the page is not tested";
    }

    // Runs headless Chromium on `url` with the extra arguments; gives its
    // standard output.
    std::string run(const std::string& url, const std::vector<std::string>& extra) {
        const std::string profile = dir_.path() + "/profile";
        std::vector<std::string> args = {"timeout",
                                         "120",
                                         binary_,
                                         "--headless",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--hide-scrollbars",
                                         "--user-data-dir=" + profile};
        if (::geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        const std::string outPath = dir_.path() + "/chromium.out";
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::FILE* out = std::freopen(outPath.c_str(), "w", stdout);
            std::FILE* err = std::freopen("/dev/null", "w", stderr);
            if (!out || !err) ::_exit(127);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "chromium failed on " << url;
        return readText(outPath);
    }

    std::string dumpDom(const std::string& page, const std::string& fragment) {
        return run("file://" + page + fragment, {"--virtual-time-budget=30000", "--dump-dom"});
    }

    // Builds the case with flipr and writes its page, with the first
    // picture as the readers give it; gives the page's path. `casePalette`:
    // the case's own colour table instead of the picture's.
    std::string writePage(const ViewerCase& c, bool casePalette = false,
                          std::vector<std::string>* playerOut = nullptr) {
        std::string error;
        const std::vector<std::uint8_t> xavBytes = buildXav(c, dir_.path(), error);
        EXPECT_FALSE(xavBytes.empty()) << error;
        std::optional<xav::HtmlViewerInput> input = viewerInput(c, dir_.path(), xavBytes, error);
        EXPECT_TRUE(input) << error;
        if (!input) return {};
        if (casePalette) input->palette = c.palette;
        if (playerOut) *playerOut = playerLines(*input, error);
        const std::string page = dir_.path() + "/" + c.name + ".html";
        EXPECT_TRUE(xav::writeHtmlViewer(page, *input, error)) << error;
        return page;
    }

    // How often each colour shows in a screenshot of the page at frame 0.
    std::map<std::uint32_t, long> screenshotColours(const std::string& page, const std::string& name) {
        const std::string shot = dir_.path() + "/" + name;
        run("file://" + page + "#frame=0",
            {"--virtual-time-budget=5000", "--window-size=1200,900", "--screenshot=" + shot});
        std::map<std::uint32_t, long> seen;
        const std::string png = readText(shot);
        EXPECT_FALSE(png.empty()) << "no screenshot";
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, png.data(), png.size());
        spng_ihdr ihdr{};
        std::size_t size = 0;
        std::vector<std::uint8_t> rgba;
        if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
            rgba.resize(size);
            if (spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) rgba.clear();
        }
        spng_ctx_free(ctx);
        EXPECT_FALSE(rgba.empty()) << "the screenshot cannot be decoded";
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            ++seen[std::uint32_t{rgba[i]} << 16 | std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]];
        return seen;
    }

    ScratchDir dir_;
    std::string binary_;
};

TEST_F(Chromium, SelfTestGivesEveryStateOfEveryCase) {
    for (const ViewerCase& c : viewerCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> player;
        const std::string html = dumpDom(writePage(c, false, &player), "#selftest");
        EXPECT_EQ(player, c.expectedLines()) << "the C++ player";
        EXPECT_EQ(splitLines(elementText(html, "pre", "selftest")), c.expectedLines());
        EXPECT_NE(html.find("data-frame-ms-mean=\""), std::string::npos);
        EXPECT_NE(elementText(html, "p", "selftest-timing").find("decoding one frame: mean "), std::string::npos);
    }
}

TEST_F(Chromium, SelfTestReportsADamagedFile) {
    ViewerCase c = viewerCases()[0];
    std::string error;
    const std::vector<std::uint8_t> xavBytes = buildXav(c, dir_.path(), error);
    ASSERT_FALSE(xavBytes.empty()) << error;
    std::optional<xav::HtmlViewerInput> input = viewerInput(c, dir_.path(), xavBytes, error);
    ASSERT_TRUE(input) << error;
    input->xavBytes.pop_back();
    const std::string page = dir_.path() + "/damaged.html";
    ASSERT_TRUE(xav::writeHtmlViewer(page, *input, error)) << error;
    const std::string html = dumpDom(page, "#selftest");
    EXPECT_EQ(elementText(html, "pre", "selftest").rfind("error: truncated: frame 5 ends at byte", 0), 0u)
        << elementText(html, "pre", "selftest");
    EXPECT_NE(elementText(html, "div", "error").find("This animation cannot be shown: truncated"), std::string::npos);
}

TEST_F(Chromium, ControlsMoveThroughTheStates) {
    for (const std::size_t which : {0, 3}) {  // a stored file and an XOR file with planes
        const ViewerCase c = viewerCases()[which];
        SCOPED_TRACE(c.name);
        const std::string page = writePage(c, true);
        std::string expected = "[";
        for (const std::string& line : c.expectedLines())
            if (line.rfind("frame ", 0) == 0)
                expected += (expected.size() > 1 ? ",\"" : "\"") + line.substr(line.rfind(' ') + 1) + "\"";
        expected += "]";
        std::string html = readText(page);
        const std::size_t end = html.rfind("</body>");
        html.insert(end, "<script>window.uiExpected = " + expected + ";</script>\n<script>\n" +
                             readText(std::string(FLIPR_SOURCE_DIR) + "/tests/viewer/ui_check.js") + "</script>\n");
        std::ofstream(page, std::ios::binary) << html;

        const std::vector<std::string> lines = splitLines(elementText(dumpDom(page, "#frame=0"), "pre", "uicheck"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "finished");
        for (const std::string& line : lines) EXPECT_EQ(line.rfind("FAIL", 0), std::string::npos) << line;
    }
}

// The page in a phone's window and a desktop's, for a picture wider than
// the phone and one smaller: nothing scrolls sideways, fit fits the width,
// the labels follow the state and the keyboard alone works the controls.
// The screenshots are left for a person to look at.
TEST_F(Chromium, FitsNarrowAndWideWindowsAndWorksFromTheKeyboard) {
    ViewerCase wide = viewerCases()[0];
    wide.name = "wide";
    wide.format = Format::Pcx;
    IndexImage first{640, 200, std::vector<std::uint8_t>(640 * 200, 1)};
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 640; ++x)
            first.pixels[y * 640 + x] = static_cast<std::uint8_t>(1 + (x / 40 + y / 40) % 6);
    IndexImage second = first, third = first;
    for (unsigned x = 100; x < 140; ++x) second.pixels[50 * 640 + x] = 7;
    for (unsigned x = 300; x < 380; ++x) third.pixels[120 * 640 + x] = 7;
    wide.pictures = {first, second, third};
    ViewerCase small = viewerCases()[0];
    small.name = "small";
    for (const ViewerCase& c : {wide, small}) {
        const std::string page = writePage(c, true);
        for (const unsigned width : {360u, 1280u}) {
            SCOPED_TRACE(c.name + " at " + std::to_string(width) + " px");
            const std::string shot =
                std::string(FLIPR_TEST_OUTPUT_DIR) + "/viewer-" + c.name + "-" + std::to_string(width) + ".png";
            const ProgramRun run = runProgram("/usr/bin/node",
                                              {std::string(FLIPR_SOURCE_DIR) + "/tests/viewer/layout_check.js", binary_,
                                               page, std::to_string(width), shot},
                                              dir_.path());
            const std::vector<std::string> lines = splitLines(run.out);
            ASSERT_FALSE(lines.empty()) << run.err;
            EXPECT_EQ(lines.back(), "finished") << run.out << run.err;
            for (const std::string& line : lines) EXPECT_EQ(line.rfind("FAIL", 0), std::string::npos) << line;
        }
    }
}

// A picture of three colours no part of the page uses, in known amounts:
// the screenshot must hold each of them scale^2 times as often.
TEST_F(Chromium, ScreenshotShowsTheFirstPicture) {
    ViewerCase c = viewerCases()[0];
    c.name = "shot";
    IndexImage first{64, 40, std::vector<std::uint8_t>(64 * 40, 1)};
    for (unsigned y = 5; y < 25; ++y)
        for (unsigned x = 10; x < 40; ++x) first.pixels[y * 64 + x] = 2;  // 600 pixels
    for (unsigned x = 0; x < 64; ++x) first.pixels[39 * 64 + x] = 3;      // the bottom line, 64 pixels
    IndexImage second = first;
    second.pixels[0] = 2;
    c.pictures = {first, second};
    c.palette.assign(768, 0);
    const std::map<int, std::uint32_t> colours = {{1, 0x13579B}, {2, 0xF0C020}, {3, 0x20D0A0}};
    for (const auto& [index, rgb] : colours) {
        c.palette[index * 3] = static_cast<std::uint8_t>(rgb >> 16);
        c.palette[index * 3 + 1] = static_cast<std::uint8_t>(rgb >> 8);
        c.palette[index * 3 + 2] = static_cast<std::uint8_t>(rgb);
    }
    const std::string page = writePage(c, true);
    std::map<std::uint32_t, long> seen = screenshotColours(page, "shot.png");
    const long scaleSquared = seen[colours.at(3)] / 64;
    EXPECT_GE(scaleSquared, 4) << "the picture is not enlarged to fit the window";
    EXPECT_EQ(seen[colours.at(3)], 64 * scaleSquared);
    EXPECT_EQ(seen[colours.at(2)], 600 * scaleSquared);
    EXPECT_EQ(seen[colours.at(1)], (64 * 40 - 600 - 64) * scaleSquared);
    std::filesystem::copy_file(dir_.path() + "/shot.png",
                               std::string(FLIPR_TEST_OUTPUT_DIR) + "/viewer-first-frame.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// True colour as it is: a picture of three colours that no part of the page
// uses, held in red, green and blue planes with a fourth plane of other
// bytes, shown scale^2 times as often as the picture holds each.
TEST_F(Chromium, TrueColourPageShowsTheColours) {
    xav::HtmlViewerInput in;
    in.title = "true.xav";
    in.xavBytes = {0, 0, 8, 3};  // no frames, 8 bits x 4 planes
    in.width = 64;
    in.height = 40;
    in.bitsPerPixel = 8;
    in.planes = 4;
    in.palette.assign(768, 0);
    in.firstPlanes.assign(64 * 40 * 4, 0);
    const std::uint32_t background = 0x13579B, square = 0xF0C020, bottom = 0x20D0A0;
    for (unsigned y = 0; y < 40; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            const std::uint32_t colour = y == 39 ? bottom : y >= 5 && y < 25 && x >= 10 && x < 40 ? square : background;
            const std::size_t at = (39 - y) * 64 + x;  // rows bottom-up
            for (unsigned p = 0; p < 3; ++p)
                in.firstPlanes[p * 64 * 40 + at] = static_cast<std::uint8_t>(colour >> (16 - 8 * p));
            in.firstPlanes[3 * 64 * 40 + at] = static_cast<std::uint8_t>(x * 3 + y);
        }
    const std::string page = dir_.path() + "/true.html";
    std::string error;
    ASSERT_TRUE(xav::writeHtmlViewer(page, in, error)) << error;
    std::map<std::uint32_t, long> seen = screenshotColours(page, "true.png");
    const long scaleSquared = seen[bottom] / 64;
    EXPECT_GE(scaleSquared, 4) << "the picture is not shown, or not enlarged to fit the window";
    EXPECT_EQ(seen[bottom], 64 * scaleSquared);
    EXPECT_EQ(seen[square], 600 * scaleSquared);
    EXPECT_EQ(seen[background], (64 * 40 - 600 - 64) * scaleSquared);
    EXPECT_NE(elementText(dumpDom(page, "#frame=0"), "p", "summary")
                  .find("8 bits × 4 planes (true colour, the 4th plane not shown)"),
              std::string::npos);
}

// A page holding a layout it cannot show (written without the writer's
// check) says so instead of drawing false colours.
TEST_F(Chromium, PageRefusesALayoutItCannotShow) {
    xav::HtmlViewerInput in = smallInput();
    in.bitsPerPixel = 8;
    in.planes = 2;
    in.xavBytes = {0, 0, 8, 1};
    in.firstPlanes = {1, 2, 3, 4};
    const std::string page = dir_.path() + "/deep.html";
    std::ofstream(page, std::ios::binary) << xav::htmlViewerPage(in);
    const std::string html = dumpDom(page, "#frame=0");
    EXPECT_NE(elementText(html, "div", "error")
                  .find("This animation cannot be shown: its pictures are 8 bits x 2 planes: 16-bit colour numbers, "
                        "which no colour table can show"),
              std::string::npos)
        << elementText(html, "div", "error");
}

}  // namespace
}  // namespace flipr::test

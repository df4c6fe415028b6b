// What xav's outputs may replace and how they are put in place, through the
// built program: the mark and --force, folders made, links written through,
// mode and owner kept, flushes before renames (traced), devices and pipes
// written into, and interrupts and file-size limits that leave nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "prepare/output_mark.h"
#include "tests/support/drawing.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/xav/xav_test_support.h"
#include "xav/mark_check.h"

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Names in the folder (and below it) that look like temporary files.
std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (contains(entry.path().filename().string(), ".tmp")) found.push_back(entry.path().string());
    return found;
}

// Starts xav in `directory` with the default action for every signal and
// standard error into `errorPath`; no file larger than `fileLimit` bytes.
pid_t startXav(const std::vector<std::string>& arguments, const std::string& directory, const std::string& errorPath,
               rlim_t fileLimit = RLIM_INFINITY) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        const rlimit limit{fileLimit, fileLimit};
        const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (chdir(directory.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 || err < 0) _exit(127);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(XAV_BINARY)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(XAV_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

int waitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A built file out.xav of four pictures p1.gif ... p4.gif. With `noisy`
// the pictures are 320x240 of random colours, so that each rendering is
// larger than a pipe holds.
class XavOutput : public ::testing::Test {
protected:
    // Four pictures p1.gif ... p4.gif of a square moving over stripes; or
    // `count` pictures n001.gif ... of random colours, width x height.
    void build(unsigned count = 0, unsigned width = 0, unsigned height = 0) {
        Drawing d = movingSquare(33, 12, 16, 4);
        std::size_t entries = 16;
        if (count != 0) {
            d = Drawing{width, height, std::vector<Bytes>(count)};
            std::mt19937 random(7);
            for (auto& state : d.states) {
                state.resize(std::size_t{d.width} * d.height);
                for (auto& v : state) v = static_cast<std::uint8_t>(random());
            }
            entries = 256;
            first_ = "n001.gif";
        }
        for (unsigned k = 0; k < d.states.size(); ++k) {
            GifPicture g;
            g.width = static_cast<std::uint16_t>(d.width);
            g.height = static_cast<std::uint16_t>(d.height);
            g.pixels = d.states[k];
            g.globalTable = gifTestTable(entries);
            char name[16];
            std::snprintf(name, sizeof name, count != 0 ? "n%03u.gif" : "p%u.gif", k + 1);
            dir_.write(name, gifFile(g));
        }
        const RunResult run = runFlipr({"out", first_ + "+" + std::to_string(d.states.size())}, dir_.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    void SetUp() override { build(); }

    ProgramRun xav(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"render", "out.xav", "--first", "p1.gif"});
        return runXav(arguments, dir_.path());
    }
    std::string at(const std::string& name) const { return dir_.path() + "/" + name; }

    ScratchDir dir_;
    std::string first_ = "p1.gif";
};

// --- The mark ----------------------------------------------------------------

// Every kind carries the mark where its readers skip it; a file of each kind
// without it, or with it in the wrong place, does not count as xav's.
TEST_F(XavOutput, TheMarkIsFoundWhereEachKindCarriesIt) {
    for (const char* out : {"a.gif", "a.html"}) ASSERT_EQ(xav({"-o", out}).exitCode, 0) << out;
    ASSERT_EQ(xav({"-o", "a%d.png"}).exitCode, 0);
    ASSERT_EQ(xav({"-o", "a.png", "--frame", "2", "--boxes", "--palette", "p1.gif"}).exitCode, 0);
    for (const char* name : {"a.gif", "a.html", "a0.png", "a3.png", "a.png"})
        EXPECT_TRUE(xav::fileCarriesOutputMark(at(name))) << name;
    // A still GIF too: one state, no loop block.
    ASSERT_EQ(xav({"-o", "still.gif", "--frame", "1"}).exitCode, 0);
    EXPECT_TRUE(xav::fileCarriesOutputMark(at("still.gif")));

    const std::string mark = prepare::kOutputMark;
    // A PCX header (maker byte 10) and an FLC header (type 0xAF12 at 4).
    auto header = [&](bool flc, std::size_t markAt) {
        Bytes b(128 + 40, 0);
        b[0] = flc ? 0 : 0x0A;
        b[4] = flc ? 0x12 : 0;
        b[5] = flc ? 0xAF : 0;
        if (markAt != 0) std::copy(mark.begin(), mark.end(), b.begin() + static_cast<std::ptrdiff_t>(markAt));
        return b;
    };
    EXPECT_TRUE(xav::carriesOutputMark(header(false, 74)));
    EXPECT_TRUE(xav::carriesOutputMark(header(true, 88)));
    EXPECT_FALSE(xav::carriesOutputMark(header(false, 0)));
    EXPECT_FALSE(xav::carriesOutputMark(header(true, 0)));
    EXPECT_FALSE(xav::carriesOutputMark(header(false, 88)));  // each kind's own place only
    EXPECT_FALSE(xav::carriesOutputMark(header(true, 74)));

    // A user's GIF: without a comment, with another one, with the mark after
    // the first image.
    GifPicture users;
    users.width = 4;
    users.height = 2;
    users.pixels = Bytes(8, 1);
    users.globalTable = gifTestTable(4);
    const GifBytes picture = gifFile(users);
    const auto withComment = [&](const std::string& text, bool afterImage) {
        GifWriter w;
        w.header(4, 2, 4).colours(gifTestTable(4));
        if (!afterImage) w.extension(0xFE, {GifBytes(text.begin(), text.end())});
        w.descriptor(0, 0, 4, 2).imageData(2, lzwEncode(Bytes(8, 1), 2));
        if (afterImage) w.extension(0xFE, {GifBytes(text.begin(), text.end())});
        return w.trailer().bytes();
    };
    EXPECT_FALSE(xav::carriesOutputMark(picture));
    EXPECT_TRUE(xav::carriesOutputMark(withComment(mark, false)));
    EXPECT_FALSE(xav::carriesOutputMark(withComment(mark + "!", false)));
    EXPECT_FALSE(xav::carriesOutputMark(withComment(mark, true)));
    // A page that is not xav's, and one that names it only in its body.
    const std::string page = "<!DOCTYPE html><html><head><title>x</title></head><body>";
    const std::string line = "<meta name=\"generator\" content=\"" + mark + "\">";
    EXPECT_FALSE(xav::carriesOutputMark(Bytes(page.begin(), page.end())));
    const std::string late = page + line;
    EXPECT_FALSE(xav::carriesOutputMark(Bytes(late.begin(), late.end())));
    // Cut short anywhere, a marked file is never misread.
    const Bytes gif = dir_.read("a.gif");
    for (std::size_t n = 0; n < gif.size(); ++n) xav::carriesOutputMark(gif.data(), n);
}

// flipr reads xav's marked GIFs as the pictures they show: built again from
// them, the file is the same, and check plays it along them.
TEST_F(XavOutput, MarkedGifsBuildAndCheckAsBefore) {
    for (unsigned k = 0; k < 4; ++k)
        ASSERT_EQ(xav({"-o", "r" + std::to_string(k + 1) + ".gif", "--frame", std::to_string(k)}).exitCode, 0);
    ASSERT_EQ(runFlipr({"again", "r1.gif+4"}, dir_.path()).exitCode, 0);
    EXPECT_EQ(dir_.read("again.xav"), dir_.read("out.xav"));
    const ProgramRun check = runXav({"check", "out.xav", "r1.gif+4"}, dir_.path());
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

// --- What may be replaced ----------------------------------------------------

struct ReplaceCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* existing;  // the file the rendering meets
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class XavReplace : public XavOutput, public ::testing::WithParamInterface<ReplaceCase> {};

// A user's file is refused, naming it and --force, with nothing written;
// xav's own earlier output is replaced; --force replaces the user's file.
TEST_P(XavReplace, OnlyXavsOwnFilesOrWithForce) {
    const ReplaceCase& c = GetParam();
    const std::vector<std::string> files = dir_.files();
    const Bytes users = dir_.read("p2.gif");
    dir_.write(c.existing, users);

    ProgramRun run = xav(c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("xav: ") + c.existing +
                           ": exists and was not written by xav; give --force to replace it (nothing was written)\n");
    EXPECT_EQ(dir_.read(c.existing), users);
    std::vector<std::string> expected = files;
    if (std::find(expected.begin(), expected.end(), c.existing) == expected.end()) expected.push_back(c.existing);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir_.files(), expected);

    std::vector<std::string> forced = c.arguments;
    forced.push_back("--force");
    run = xav(forced);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes first = dir_.read(c.existing);
    EXPECT_NE(first, users);
    // Again over its own output: no --force needed.
    std::vector<std::string> again = c.arguments;
    again.push_back("--delay");
    if (!contains(c.name, "png")) {
        again.push_back("70");
        run = xav(again);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(dir_.read(c.existing), first);
    } else {
        run = xav(c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(dir_.read(c.existing), first);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, XavReplace,
                         ::testing::Values(
                             // The slip of issue 19: the next picture of the sequence as the output.
                             ReplaceCase{"gif_over_the_next_picture", {"-o", "p3.gif"}, "p3.gif"},
                             ReplaceCase{"gif", {"-o", "anim.gif"}, "anim.gif"},
                             ReplaceCase{"html", {"-o", "walk.html"}, "walk.html"},
                             ReplaceCase{"png_one_of_a_series", {"-o", "f%02d.png"}, "f02.png"},
                             ReplaceCase{"png_one_state", {"-o", "one.png", "--frame", "1"}, "one.png"}),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) {
                             return std::string(info.param.name);
                         });

// Missing folders of the output are made, for every kind; a rendering that
// fails takes back the folders it made.
TEST_F(XavOutput, MissingFoldersAreMade) {
    for (const char* out : {"a/b/anim.gif", "c/walk.html", "d/e/f/%03d.png"}) {
        const ProgramRun run = xav({"-o", out});
        EXPECT_EQ(run.exitCode, 0) << out << run.err;
    }
    EXPECT_TRUE(xav::fileCarriesOutputMark(at("a/b/anim.gif")));
    EXPECT_TRUE(xav::fileCarriesOutputMark(at("c/walk.html")));
    EXPECT_TRUE(xav::fileCarriesOutputMark(at("d/e/f/003.png")));
    // Each state in a folder of its own; the third cannot be made (a file
    // has its name), so no picture is written and the folders made go too.
    dir_.write("n2", "a file");
    ProgramRun run = xav({"-o", "n%d/x/state.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "xav: n2/x/state.png: cannot write: Not a directory\n");
    for (const char* folder : {"n0", "n1", "n3"}) EXPECT_FALSE(fs::exists(at(folder))) << folder;
    // A folder that may not be written.
    fs::create_directories(at("top"));
    chmod(at("top").c_str(), 0500);
    if (access(at("top").c_str(), W_OK) != 0) {
        run = xav({"-o", "top/made/anim.gif"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "xav: top/made/anim.gif: cannot make the folder top/made: Permission denied\n");
    }
    chmod(at("top").c_str(), 0700);
    EXPECT_FALSE(fs::exists(at("top/made")));
}

// A replaced output keeps its mode (and, where the process may give them,
// owner and group), for every kind; a new one gets the usual mode.
TEST_F(XavOutput, ReplacementsKeepModeAndOwner) {
    const bool root = geteuid() == 0;
    for (const char* out : {"anim.gif", "walk.html", "one.png"}) {
        std::vector<std::string> arguments = {"-o", out};
        if (contains(out, ".png")) arguments.insert(arguments.end(), {"--frame", "1"});
        ASSERT_EQ(xav(arguments).exitCode, 0) << out;
        struct stat made {};
        ASSERT_EQ(stat(at(out).c_str(), &made), 0);
        EXPECT_EQ(
            made.st_mode & 07777, 0666 &
                                      ~[] {
                                          const mode_t m = umask(0);
                                          umask(m);
                                          return m;
                                      }())
            << out;
        ASSERT_EQ(chmod(at(out).c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(chown(at(out).c_str(), 4321, 8765), 0);
        }
        arguments.push_back("--boxes");
        if (contains(out, ".html")) arguments.back() = "--xor";
        const Bytes before = dir_.read(out);
        const ProgramRun run = xav(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(dir_.read(out), before) << out;
        struct stat replaced {};
        ASSERT_EQ(stat(at(out).c_str(), &replaced), 0);
        EXPECT_EQ(replaced.st_mode & 07777, 0640u) << out;
        if (root) {
            EXPECT_EQ(replaced.st_uid, 4321u) << out;
            EXPECT_EQ(replaced.st_gid, 8765u) << out;
        }
    }
}

// -o onto a link writes the file it leads to and keeps the link; a dangling
// link gets its target made; a link to a user's picture is refused.
TEST_F(XavOutput, LinksAreWrittenThrough) {
    fs::create_directories(at("real"));
    ASSERT_EQ(xav({"-o", "real/anim.gif"}).exitCode, 0);
    const Bytes earlier = dir_.read("real/anim.gif");
    fs::create_symlink("real/anim.gif", at("link.gif"));
    fs::create_symlink("link.gif", at("chain.gif"));
    ASSERT_EQ(xav({"-o", "chain.gif", "--delay", "40"}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(at("chain.gif")));
    EXPECT_TRUE(fs::is_symlink(at("link.gif")));
    EXPECT_NE(dir_.read("real/anim.gif"), earlier);
    EXPECT_TRUE(temporaries(dir_.path()).empty());

    fs::create_symlink("real/new.html", at("dangling.html"));
    ASSERT_EQ(xav({"-o", "dangling.html"}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(at("dangling.html")));
    EXPECT_TRUE(xav::fileCarriesOutputMark(at("real/new.html")));

    fs::create_symlink("p4.gif", at("users.gif"));
    const Bytes users = dir_.read("p4.gif");
    const ProgramRun run = xav({"-o", "users.gif"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err,
                         "xav: users.gif (the link's target p4.gif): exists and was not written by xav; "
                         "give --force to replace it (nothing was written)"))
        << run.err;
    EXPECT_EQ(dir_.read("p4.gif"), users);
}

// A pipe as the output is written into and stays a pipe.
TEST_F(XavOutput, PipesAreWrittenInto) {
    ASSERT_EQ(mkfifo(at("pipe.gif").c_str(), 0600), 0);
    const pid_t pid = startXav({"render", "out.xav", "--first", "p1.gif", "-o", "pipe.gif"}, dir_.path(), at("err"));
    const int fd = open(at("pipe.gif").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Bytes got;
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
    close(fd);
    const int status = waitStatus(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fileText(at("err"));
    ASSERT_EQ(xav({"-o", "file.gif"}).exitCode, 0);
    EXPECT_EQ(got, dir_.read("file.gif"));
    struct stat info {};
    ASSERT_EQ(lstat(at("pipe.gif").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// --- Interrupts and limits ---------------------------------------------------

// Pictures of 128x96 random colours: each PNG of them is larger than a pipe
// of one page holds, and than 12 KB.
class XavNoisy : public XavOutput {
protected:
    void SetUp() override { build(4, 128, 96); }
};

class XavInterrupt : public XavOutput, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { build(137, 128, 96); }
};

// The render of a series is stopped while its picture 135 goes into a pipe
// that takes one page: the 135 before it wait under temporary names. The
// signal removes them all and ends xav as the signal does; files from
// before stay.
TEST_P(XavInterrupt, RemovesEveryTemporaryFile) {
    const int signal = GetParam();
    dir_.write("000.png", "a picture of the user's, never replaced unasked");
    const Bytes before = dir_.read("000.png");
    ASSERT_EQ(mkfifo(at("135.png").c_str(), 0600), 0);
    // Held open for reading and writing here, so xav's open does not wait;
    // xav waits in its write once the page is full.
    const int fd = open(at("135.png").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
    const pid_t pid =
        startXav({"render", "out.xav", "--first", first_, "-o", "%03d.png", "--force"}, dir_.path(), at("err"));
    // The first byte in the pipe: every picture before it is written.
    std::uint8_t byte = 0;
    ASSERT_EQ(read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 0x89);  // a PNG's first
    EXPECT_EQ(temporaries(dir_.path()).size(), 135u);
    kill(pid, signal);
    const int status = waitStatus(pid);
    close(fd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status << fileText(at("err"));
    EXPECT_TRUE(temporaries(dir_.path()).empty());
    EXPECT_EQ(dir_.read("000.png"), before);
    EXPECT_FALSE(dir_.exists("001.png"));
}

INSTANTIATE_TEST_SUITE_P(Signals, XavInterrupt, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(strsignal(info.param)); });

// Past a file-size limit the write fails as any other: exit 1, the file
// named, nothing left.
TEST_F(XavNoisy, FileSizeLimitIsAWriteError) {
    for (const char* out : {"anim.gif", "%d.png"}) {
        const pid_t pid = startXav({"render", "out.xav", "--first", first_, "-o", out}, dir_.path(), at("err"), 12288);
        const int status = waitStatus(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::string err = fileText(at("err"));
        EXPECT_TRUE(contains(err, ": cannot write: File too large")) << err;
        EXPECT_TRUE(temporaries(dir_.path()).empty());
        EXPECT_FALSE(dir_.exists("anim.gif"));
        EXPECT_FALSE(dir_.exists("0.png"));
    }
}

// --- Flushes, traced -----------------------------------------------------------

// The system calls of one run of xav: fdatasync and every rename, with the
// paths of descriptors. Empty when strace cannot trace here.
std::vector<std::string> traced(const std::vector<std::string>& arguments, const std::string& directory) {
    const std::string log = directory + "/trace.txt";
    // The leak checker of a sanitized build cannot work under a tracer.
    std::vector<std::string> command = {"-f",
                                        "-y",
                                        "-qq",
                                        "-o",
                                        log,
                                        "-e",
                                        "trace=fdatasync,fsync,rename,renameat,renameat2",
                                        "-E",
                                        "ASAN_OPTIONS=detect_leaks=0",
                                        XAV_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProgramRun run = runProgram("/usr/bin/strace", command, directory);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> calls;
    std::istringstream lines(fileText(log));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    fs::remove(log);
    return calls;
}

bool straceWorks() {
    if (access("/usr/bin/strace", X_OK) != 0) return false;
    return runProgram("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}, ".").exitCode == 0;
}

// A new name is not flushed; every file that replaces one is, all before
// the first rename; nothing is renamed by exchange.
TEST_F(XavOutput, FlushesOnlyWhatReplacesAFileBeforeTheRenames) {
    if (!straceWorks()) GTEST_SKIP() << "strace cannot trace processes here";
    auto count = [](const std::vector<std::string>& calls, const std::string& part) {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return contains(c, part); });
    };
    std::vector<std::string> calls = traced({"render", "out.xav", "--first", "p1.gif", "-o", "anim.gif"}, dir_.path());
    EXPECT_EQ(count(calls, "fdatasync("), 0) << calls.size();
    EXPECT_EQ(count(calls, "rename"), 1);

    calls = traced({"render", "out.xav", "--first", "p1.gif", "-o", "anim.gif", "--delay", "30"}, dir_.path());
    ASSERT_EQ(count(calls, "fdatasync("), 1);
    EXPECT_LT(std::find_if(calls.begin(), calls.end(), [](auto& c) { return contains(c, "fdatasync("); }),
              std::find_if(calls.begin(), calls.end(), [](auto& c) { return contains(c, "rename"); }));

    // A series: two of its names were there before, two are new.
    ASSERT_EQ(xav({"-o", "%d.png", "--frame", "0"}).exitCode, 0);
    ASSERT_EQ(xav({"-o", "%d.png", "--frame", "2"}).exitCode, 0);
    calls = traced({"render", "out.xav", "--first", "p1.gif", "-o", "%d.png"}, dir_.path());
    EXPECT_EQ(count(calls, "fdatasync("), 2);
    EXPECT_EQ(count(calls, "0.png.tmp-"), 2);  // its flush and its rename
    EXPECT_EQ(count(calls, "2.png.tmp-"), 2);
    std::size_t lastFlush = 0, firstRename = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (contains(calls[i], "fdatasync(")) lastFlush = i;
        if (contains(calls[i], "rename") && firstRename == calls.size()) firstRename = i;
    }
    EXPECT_LT(lastFlush, firstRename);
    EXPECT_EQ(count(calls, "rename"), 4);
    EXPECT_EQ(count(calls, "RENAME_EXCHANGE"), 0);
}

}  // namespace
}  // namespace flipr::test

// The built program never destroys a user's file: outputs that would write
// over a picture are refused, a failed or interrupted run leaves every file
// as it was, slow mode's temporary files belong to one run at a time, and a
// name a pattern found opens that very file. Every case compares the whole
// directory, byte for byte, before and after.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/builder/xav_test_support.h"
#include "tests/support/clip_writer.h"
#include "tests/support/harness.h"

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Every entry under a directory, hidden ones included: kind, permission
// bits and the bytes of a file, or where a link points.
std::map<std::string, std::string> snapshot(const std::string& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = fs::relative(entry.path(), directory).string();
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string kind = std::to_string(info.st_mode);
        if (S_ISLNK(info.st_mode)) {
            kind += " -> " + fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(info.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            kind += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        entries[name] = kind;
    }
    return entries;
}

std::vector<std::string> words(const std::string& text) { return test::splitWords(text); }

// The shared 4 x 1 picture of one value, as a clip file.
Bytes flat(std::uint8_t v) { return clipFile(test::flat(v)); }

// Three different pictures p1.clp ... p3.clp.
void writePictures(const ScratchDir& dir) {
    for (int k = 1; k <= 3; ++k) dir.write("p" + std::to_string(k) + ".clp", flat(static_cast<std::uint8_t>(k)));
}

const std::string kOutputHint =
    "; the first name is the output file, and names starting with \"/\" or \"-\" are options";

std::string refusal(const std::string& line) { return kVersionLine + "\r\n" + line + "\r\n"; }

std::string isPictureOfRun(const std::string& output, const std::string& picture) {
    return refusal("Output file \"" + output + "\" is the picture \"" + picture + "\" of this run" + kOutputHint);
}

std::string isPicture(const std::string& output) {
    return refusal("Output file \"" + output + "\" is a picture and is left as it is" + kOutputHint);
}

std::string isTemporary(const std::string& output) {
    return refusal("Output file \"" + output + "\" is a temporary file of slow mode; choose another name");
}

const std::string kLockRefusal = refusal("Another run is using pic1.tmp in this directory; wait for it to finish");

// ---------------------------------------------------------------------------
// Outputs that would destroy a picture.

TEST(OutputRefusal, NothingIsCreatedOrChanged) {
    struct Case {
        const char* what;
        const char* args;
        std::string output;
    };
    const Case cases[] = {
        {"the output is a later picture", "p2.clp p1.clp p2.clp p3.clp", isPictureOfRun("p2.clp", "p2.clp")},
        {"the output is the first picture", "p1.clp p1.clp p2.clp", isPictureOfRun("p1.clp", "p1.clp")},
        {"by another letter case", "up.clp p1.clp UP.CLP", isPictureOfRun("up.clp", "up.clp")},
        {"by ./", "./p3.clp p1.clp p2.clp p3.clp", isPictureOfRun("./p3.clp", "p3.clp")},
        {"by dir/..", "sub/../p2.clp p1.clp p2.clp p3.clp", isPictureOfRun("sub/../p2.clp", "p2.clp")},
        {"by a hard link", "hard.clp p1.clp p2.clp p3.clp", isPictureOfRun("hard.clp", "p2.clp")},
        {"by a symbolic link", "link.clp p1.clp p2.clp p3.clp", isPictureOfRun("link.clp", "p3.clp")},
        {"with /2, a picture the run uses", "/2 p2.clp p1.clp p2.clp p3.clp", isPictureOfRun("p2.clp", "p2.clp")},
        {"the output name forgotten: a sequence", "p1.clp+3", isPicture("p1.clp")},
        {"the output name forgotten: a pattern", "p*.clp", isPicture("p1.clp")},
        {"a name starting with - read as an option", "-sunset.xav p1.clp p2.clp p3.clp", isPicture("p1.clp")},
        {"an existing picture that is not in the list", "p3.clp p1.clp p2.clp", isPicture("p3.clp")},
        {"a picture in another format and extension", "other.xav p1.clp p2.clp", isPicture("other.xav")},
        {"slow mode into pic2.tmp", "/s pic2.tmp p1.clp p2.clp", isTemporary("pic2.tmp")},
        {"slow mode into pic1.tmp by another spelling", "/s sub/../PIC1.TMP p1.clp p2.clp",
         isTemporary("sub/../pic1.tmp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writePictures(dir);
        dir.write("UP.CLP", flat(9));
        dir.write("other.xav", clipFile(rawPicture(2, 2, 8, 1, 7)));
        fs::create_directory(dir.path() + "/sub");
        fs::create_hard_link(dir.path() + "/p2.clp", dir.path() + "/hard.clp");
        fs::create_symlink("p3.clp", dir.path() + "/link.clp");
        const auto before = snapshot(dir.path());
        const RunResult r = runFlipr(words(c.args), dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// Reading an existing output to see whether it is a picture leaves no trace
// in the run: with a damaged picture as the output (its reader takes a block
// and gives it back), a run that runs out of far memory reports the very
// same figures as without it.
TEST(OutputRefusal, CheckLeavesMemoryAsItWas) {
    const RawPicture large = rawPicture(2040, 256, 1, 8, 0x11);  // 510 KB: two do not fit
    Bytes damaged = clipFile(rawPicture(320, 200, 8, 1, 0));
    damaged.resize(200);
    std::string outputs[2];
    for (int withOutput = 0; withOutput < 2; ++withOutput) {
        ScratchDir dir;
        dir.write("a.clp", packedClipFile(large));
        dir.write("b.clp", packedClipFile(large));
        if (withOutput) dir.write("out.xav", damaged);
        const RunResult r = runFlipr({"out", "a.clp", "b.clp"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        outputs[withOutput] = r.output;
        if (withOutput) {
            EXPECT_EQ(dir.read("out.xav"), damaged);
        }
    }
    EXPECT_NE(outputs[0].find("External Memory allocation overflow"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[1], outputs[0]);
}

// The run that wrote out.xav may run again and replace it, and any other
// file that is no picture is replaced too; the earlier file's permission
// bits stay, and a symbolic link output keeps pointing where it did.
TEST(OutputRefusal, EarlierOutputsAreReplaced) {
    for (const char* options : {"", "/d:1 ", "/s /x "}) {
        SCOPED_TRACE(options);
        ScratchDir reference;
        writePictures(reference);
        const RunResult first = runFlipr(words(std::string(options) + "out p1.clp p2.clp p3.clp"), reference.path());
        ASSERT_EQ(first.exitCode, 0) << first.output;
        const Bytes expected = reference.read("out.xav");

        ScratchDir dir;
        writePictures(dir);
        dir.write("out.xav", expected);
        chmod((dir.path() + "/out.xav").c_str(), 0640);
        dir.write("notes.txt", std::string("not a picture"));
        fs::create_symlink("notes.txt", dir.path() + "/link.xav");
        for (const char* output : {"out", "link.xav"}) {
            SCOPED_TRACE(output);
            const RunResult again =
                runFlipr(words(std::string(options) + output + " p1.clp p2.clp p3.clp"), dir.path());
            EXPECT_EQ(again.exitCode, 0) << again.output;
        }
        EXPECT_EQ(dir.read("out.xav"), expected);
        EXPECT_EQ(fs::status(dir.path() + "/out.xav").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_TRUE(fs::is_symlink(dir.path() + "/link.xav"));
        EXPECT_EQ(dir.read("notes.txt"), expected);
        EXPECT_EQ(dir.files(),
                  (std::vector<std::string>{"link.xav", "notes.txt", "out.xav", "p1.clp", "p2.clp", "p3.clp"}));
    }
}

// ---------------------------------------------------------------------------
// Failed and interrupted runs.

TEST(FailedRun, LeavesTheDirectoryAsItFoundIt) {
    struct Case {
        const char* what;
        const char* args;
        rlim_t fileLimit;
        std::string outputEnd;
    };
    const Case cases[] = {
        {"a missing picture half-way", "out p1.clp p2.clp p3.clp gone.clp", RLIM_INFINITY,
         invalidPictureText("gone.clp")},
        {"slow mode, a missing picture half-way", "/s out p1.clp p2.clp p3.clp gone.clp", RLIM_INFINITY,
         invalidPictureText("gone.clp")},
        {"a write that the disk refuses", "/d:8 out p1.clp p2.clp p3.clp", 4096, kWriteError},
        {"slow mode, a write that the disk refuses", "/s /d:8 out p1.clp p2.clp p3.clp", 4096, kWriteError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writePictures(dir);
        dir.write("out.xav", std::string("the earlier file"));
        const auto before = snapshot(dir.path());
        const std::string outPath = dir.path() + "/../flipr-failed-run-output";
        const int outFd = open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(outFd, 0);
        const int status = runFliprWithOutput(words(c.args), dir.path(), outFd, c.fileLimit);
        close(outFd);
        std::ifstream in(outPath, std::ios::binary);
        const std::string output(std::istreambuf_iterator<char>(in), {});
        unlink(outPath.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        ASSERT_GE(output.size(), c.outputEnd.size());
        EXPECT_EQ(output.substr(output.size() - c.outputEnd.size()), c.outputEnd);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// Waits until the directory holds a file whose name starts with `prefix`.
bool waitForEntry(const std::string& directory, const std::string& prefix) {
    for (int i = 0; i < 1000; ++i) {
        for (const auto& entry : fs::directory_iterator(directory)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A run that waits in the middle: its third picture is a pipe that the test
// holds open without writing, so the run blocks reading it after the first
// frame, with the output and slow mode's files half made.
struct BlockedRun {
    pid_t pid = -1;
    int writer = -1;
    int output = -1;
};

BlockedRun startBlockedRun(const ScratchDir& dir, const std::string& args) {
    BlockedRun run;
    mkfifo((dir.path() + "/wait.clp").c_str(), 0644);
    run.writer = open((dir.path() + "/wait.clp").c_str(), O_RDWR);
    run.output = open("/dev/null", O_WRONLY);
    run.pid = startFlipr(words(args), dir.path(), run.output);
    return run;
}

// Waits until the blocked run sleeps reading its pipe picture: from then on
// it waits for bytes and changes nothing in the directory, so a snapshot
// taken then stays true while it waits. Having the pipe open is not enough:
// the checks of the names before the first frame open it too. The pipe is
// the only one the run reads, so a sleep in a pipe read is that read.
bool waitUntilBlocked(const BlockedRun& run, const ScratchDir& dir) {
    const fs::path pipe = fs::canonical(dir.path() + "/wait.clp");
    const std::string process = "/proc/" + std::to_string(run.pid);
    auto pipeOpen = [&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(process + "/fd", ignored)) {
            if (fs::read_symlink(entry.path(), ignored) == pipe) return true;
        }
        return false;
    };
    // Where the kernel does not say where a process sleeps ("0" then), a
    // sleep with the pipe open has to do.
    auto sleepsInPipeRead = [&] {
        std::ifstream stat(process + "/stat");
        const std::string fields(std::istreambuf_iterator<char>(stat), {});
        const std::size_t state = fields.rfind(") ");
        if (state == std::string::npos || fields.compare(state + 2, 1, "S") != 0) return false;
        std::ifstream in(process + "/wchan");
        const std::string where(std::istreambuf_iterator<char>(in), {});
        return where.find("pipe_read") != std::string::npos || where == "0";
    };
    for (int i = 0; i < 1000; ++i) {
        if (pipeOpen() && sleepsInPipeRead()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int finish(BlockedRun& run) {
    int status = 0;
    waitpid(run.pid, &status, 0);
    close(run.writer);
    close(run.output);
    return status;
}

TEST(InterruptedRun, LeavesTheDirectoryAsItFoundIt) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const char* options : {"", "/s "}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " " + options);
            ScratchDir dir;
            writePictures(dir);
            dir.write("out.xav", std::string("the earlier file"));
            mkfifo((dir.path() + "/wait.clp").c_str(), 0644);
            const auto before = snapshot(dir.path());
            fs::remove(dir.path() + "/wait.clp");
            BlockedRun run = startBlockedRun(dir, std::string(options) + "out p1.clp p2.clp wait.clp");
            ASSERT_TRUE(waitForEntry(dir.path(), ".flipr-"));
            if (options[0] != '\0') {
                ASSERT_TRUE(waitForEntry(dir.path(), "pic1.tmp"));
            }
            // Let the run reach the read of the pipe.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(run.pid, signal);
            const int status = finish(run);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signal);
            EXPECT_EQ(snapshot(dir.path()), before);
        }
    }
}

// ---------------------------------------------------------------------------
// Outputs that are not regular files, and closed standard descriptors.

TEST(NonRegularOutput, PipeThatCannotGoBackIsAWriteFailure) {
    ScratchDir dir;
    writePictures(dir);
    mkfifo((dir.path() + "/pipe.xav").c_str(), 0644);
    const int reader = open((dir.path() + "/pipe.xav").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const RunResult r = runFlipr({"pipe.xav", "p1.clp", "p2.clp", "p3.clp"}, dir.path());
    close(reader);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_GE(r.output.size(), kWriteError.size());
    EXPECT_EQ(r.output.substr(r.output.size() - kWriteError.size()), kWriteError);
    EXPECT_EQ(r.output.find("bytes long"), std::string::npos);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"p1.clp", "p2.clp", "p3.clp"}));
}

TEST(NonRegularOutput, NullDeviceIsWrittenDirectly) {
    ScratchDir dir;
    writePictures(dir);
    const std::string null = fs::relative("/dev/null", dir.path()).string();
    const RunResult r = runFlipr({null, "p1.clp", "p2.clp"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find(null + " is 22 bytes long with 1 frames"), std::string::npos) << r.output;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"p1.clp", "p2.clp", "p3.clp"}));
}

TEST(StandardDescriptors, ClosedStandardOutputStaysOutOfTheOutput) {
    ScratchDir reference;
    writePictures(reference);
    ASSERT_EQ(runFlipr({"out", "p1.clp", "p2.clp", "p3.clp"}, reference.path()).exitCode, 0);
    for (const char* options : {"", "/s"}) {
        SCOPED_TRACE(options);
        ScratchDir dir;
        writePictures(dir);
        std::vector<std::string> args = words(options);
        for (const char* name : {"out", "p1.clp", "p2.clp", "p3.clp"}) args.push_back(name);
        const int status = runFliprWithOutput(args, dir.path(), -1);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(dir.read("out.xav"), reference.read("out.xav"));
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"out.xav", "p1.clp", "p2.clp", "p3.clp"}));
    }
}

// ---------------------------------------------------------------------------
// Slow mode's temporary files.

TEST(SlowModeFiles, SecondRunRefusesWhileTheFirstHoldsThem) {
    ScratchDir reference;
    writePictures(reference);
    ASSERT_EQ(runFlipr({"second", "p3.clp", "p2.clp", "p1.clp"}, reference.path()).exitCode, 0);

    ScratchDir dir;
    writePictures(dir);
    BlockedRun run = startBlockedRun(dir, "/s first p1.clp p2.clp wait.clp");
    ASSERT_TRUE(waitForEntry(dir.path(), "pic1.tmp"));
    ASSERT_TRUE(waitUntilBlocked(run, dir));
    const auto before = snapshot(dir.path());
    const RunResult second = runFlipr({"/s", "second", "p3.clp", "p2.clp", "p1.clp"}, dir.path());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.output, kLockRefusal);
    EXPECT_EQ(snapshot(dir.path()), before);

    // Once the first run has ended, its lock ends with it.
    kill(run.pid, SIGTERM);
    finish(run);
    fs::remove(dir.path() + "/wait.clp");
    const RunResult later = runFlipr({"/s", "second", "p3.clp", "p2.clp", "p1.clp"}, dir.path());
    EXPECT_EQ(later.exitCode, 0) << later.output;
    EXPECT_EQ(dir.read("second.xav"), reference.read("second.xav"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"p1.clp", "p2.clp", "p3.clp", "second.xav"}));
}

TEST(SlowModeFiles, StaleFilesAreReusedAndLinksRefused) {
    ScratchDir reference;
    writePictures(reference);
    ASSERT_EQ(runFlipr({"out", "p1.clp", "p2.clp", "p3.clp"}, reference.path()).exitCode, 0);
    {
        SCOPED_TRACE("files left by a run that ended without cleaning up");
        ScratchDir dir;
        writePictures(dir);
        dir.write("pic1.tmp", std::string(100, 'x'));
        dir.write("pic2.tmp", std::string(3, 'y'));
        const RunResult r = runFlipr({"/s", "out", "p1.clp", "p2.clp", "p3.clp"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(dir.read("out.xav"), reference.read("out.xav"));
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"out.xav", "p1.clp", "p2.clp", "p3.clp"}));
    }
    for (const char* name : {"pic1.tmp", "pic2.tmp"}) {
        for (const char* target : {"p1.clp", "nowhere"}) {
            SCOPED_TRACE(std::string(name) + " -> " + target);
            ScratchDir dir;
            writePictures(dir);
            fs::create_symlink(target, dir.path() + "/" + name);
            const auto before = snapshot(dir.path());
            const RunResult r = runFlipr({"/s", "out", "p1.clp", "p2.clp", "p3.clp"}, dir.path());
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.output,
                      refusal(std::string(name) +
                              " is a symbolic link; slow mode writes its temporary files only as plain files"));
            EXPECT_EQ(snapshot(dir.path()), before);
        }
    }
}

// Pairs of runs started together in one directory, each over its own
// pictures: a run either builds exactly its own file or refuses and leaves
// no file of its name.
TEST(SlowModeFiles, ConcurrentRunsNeverGiveAWrongFile) {
    constexpr int kPictures = 12;
    auto pictureBytes = [](int set, int k) {
        RawPicture p = rawPicture(64, 48, 8, 1, static_cast<std::uint8_t>(set * 16));
        for (int row = 0; row < 48; ++row) p.at(0, row, (k * 5 + row) % 64) = static_cast<std::uint8_t>(k + set);
        return clipFile(p);
    };
    auto arguments = [](int set) {
        std::vector<std::string> args{"/s", "out" + std::to_string(set)};
        for (int k = 0; k < kPictures; ++k)
            args.push_back("s" + std::to_string(set) + "f" + std::to_string(k) + ".clp");
        return args;
    };
    ScratchDir dir;
    for (int set = 0; set < 2; ++set)
        for (int k = 0; k < kPictures; ++k)
            dir.write("s" + std::to_string(set) + "f" + std::to_string(k) + ".clp", pictureBytes(set, k));
    Bytes expected[2];
    for (int set = 0; set < 2; ++set) {
        std::vector<std::string> inMemory = arguments(set);
        inMemory.erase(inMemory.begin());
        ASSERT_EQ(runFlipr(inMemory, dir.path()).exitCode, 0);
        expected[set] = dir.read("out" + std::to_string(set) + ".xav");
        fs::remove(dir.path() + "/out" + std::to_string(set) + ".xav");
    }

    int built = 0;
    for (int pair = 0; pair < 30; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        std::string outPaths[2];
        int outFds[2];
        pid_t pids[2];
        for (int set = 0; set < 2; ++set) {
            // Beside the directory, not in it, and named for this process:
            // another copy of the suite may be running next to this one.
            outPaths[set] = dir.path() + "/../flipr-pair-" + std::to_string(getpid()) + "-" + std::to_string(set);
            outFds[set] = open(outPaths[set].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        }
        for (int set = 0; set < 2; ++set) pids[set] = startFlipr(arguments(set), dir.path(), outFds[set]);
        for (int set = 0; set < 2; ++set) {
            int status = 0;
            waitpid(pids[set], &status, 0);
            close(outFds[set]);
            std::ifstream in(outPaths[set], std::ios::binary);
            const std::string output(std::istreambuf_iterator<char>(in), {});
            unlink(outPaths[set].c_str());
            const std::string name = "out" + std::to_string(set) + ".xav";
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 0) {
                EXPECT_EQ(dir.read(name), expected[set]);
                ++built;
            } else {
                EXPECT_EQ(WEXITSTATUS(status), 1);
                EXPECT_EQ(output, kLockRefusal);
                EXPECT_FALSE(dir.exists(name));
            }
            fs::remove(dir.path() + "/" + name);
        }
        EXPECT_FALSE(dir.exists("pic1.tmp"));
        EXPECT_FALSE(dir.exists("pic2.tmp"));
    }
    EXPECT_GE(built, 30);  // at least one run of every pair gets through
}

// ---------------------------------------------------------------------------
// Names a pattern found.

// A001.clp and a001.clp both exist: the pattern lists both, each opens its
// own file, and the printed names are lower case.
TEST(PatternNames, EachNameOpensTheFileThePatternFound) {
    ScratchDir reference;
    reference.write("x1.clp", flat(1));
    reference.write("x2.clp", flat(2));
    reference.write("x3.clp", flat(3));
    const RunResult expected = runFlipr({"out", "x1.clp", "x2.clp", "x3.clp"}, reference.path());
    ASSERT_EQ(expected.exitCode, 0);

    ScratchDir dir;
    dir.write("A001.clp", flat(1));
    dir.write("a001.clp", flat(2));
    dir.write("b001.clp", flat(3));
    const RunResult r = runFlipr({"out", "?001.clp"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(dir.read("out.xav"), reference.read("out.xav"));
    EXPECT_EQ(r.output, kVersionLine + progressLine("a001.clp", "a001.clp", 4, 1, 0, 0, 2, 0) +
                            progressLine("a001.clp", "b001.clp", 4, 1, 0, 0, 2, 2) + summaryText("out.xav", 40, 2, 2));
}

}  // namespace
}  // namespace flipr::test

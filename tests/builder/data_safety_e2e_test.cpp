// The built program never destroys a user's file: outputs that would write
// over a picture are refused, a failed or interrupted run leaves every file
// as it was, slow mode's temporary files belong to one run at a time, and a
// name a pattern found opens that very file. Every case compares the whole
// directory, byte for byte, before and after.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/builder/expected_output.h"
#include "tests/support/bsave_writer.h"
#include "tests/support/clip_writer.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/support/pic_writer.h"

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
        {"slow mode into a link to pic1.tmp, which is not there yet", "/s dangle.xav p1.clp p2.clp",
         isTemporary("dangle.xav")},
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
        fs::create_symlink("sub/../pic1.tmp", dir.path() + "/dangle.xav");
        const auto before = snapshot(dir.path());
        const RunResult r = runFlipr(words(c.args), dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// The slip of the forgotten output name with a picture that does not read:
// a download cut short, a file that holds only a header. What starts as a
// picture is kept, in the formats the program reads and in those users keep
// beside their frames.
TEST(OutputRefusal, DamagedPicturesAreKept) {
    auto cut = [](Bytes bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    const RawPicture picture = rawPicture(64, 32, 8, 1, 0x21);
    GifPicture gif;
    gif.width = 64;
    gif.height = 32;
    gif.pixels.assign(64 * 32, 3);
    gif.globalTable = gifTestTable(16);
    using namespace std::string_literals;
    auto bytesOf = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"a GIF cut short", cut(gifFile(gif), gifFile(gif).size() / 2)},
        {"nothing but a GIF's version", bytesOf("GIF89a"s)},
        {"a PCX cut to 200 bytes", cut(pcxFileFor(picture), 200)},
        {"a PIC cut after its header", cut(picBytes(picPlain(picture)), 20)},
        {"a BSAVE dump cut after its header", cut(bsavePlain(Bytes(16000, 0x55)), 7)},
        {"a PNG cut short", bytesOf("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"s)},
        {"a JPEG cut short", bytesOf("\xff\xd8\xff\xe0\0\x10JFIF"s)},
        {"a BMP cut short", bytesOf("BM\x36\x0c"s)},
        {"a WebP cut short", bytesOf("RIFF\x24\0\0\0WEBPVP8 "s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writePictures(dir);
        dir.write("out.xav", c.bytes);
        const auto before = snapshot(dir.path());
        const RunResult r = runFlipr({"out.xav", "p1.clp", "p2.clp"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, isPicture("out.xav"));
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// An XAV file of ten frames of one bit in four planes starts with the bytes
// of a PCX header; it is still the earlier output, and is replaced.
TEST(OutputRefusal, XavLayoutWinsOverAPictureSignature) {
    ScratchDir reference;
    ScratchDir dir;
    std::vector<std::string> args{"out"};
    for (int k = 0; k < 11; ++k) {
        const std::string name = "f" + std::to_string(10 + k) + ".clp";
        RawPicture p = rawPicture(8, 2, 1, 4, 0);
        p.at(k % 4, 0, 0) = static_cast<std::uint8_t>(1 + k);
        reference.write(name, clipFile(p));
        dir.write(name, clipFile(p));
        args.push_back(name);
    }
    ASSERT_EQ(runFlipr(args, dir.path()).exitCode, 0);
    const Bytes earlier = dir.read("out.xav");
    ASSERT_GE(earlier.size(), 4u);
    EXPECT_EQ(Bytes(earlier.begin(), earlier.begin() + 4), (Bytes{0x0A, 0x00, 0x01, 0x03}));
    std::reverse(args.begin() + 1, args.end());
    ASSERT_EQ(runFlipr(args, reference.path()).exitCode, 0);
    const RunResult again = runFlipr(args, dir.path());
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(dir.read("out.xav"), reference.read("out.xav"));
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
        fs::create_symlink("made.xav", dir.path() + "/dangling.xav");
        for (const char* output : {"out", "link.xav", "dangling.xav"}) {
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
        // A link to a file not there yet makes it there, as a write through
        // the link would.
        EXPECT_TRUE(fs::is_symlink(dir.path() + "/dangling.xav"));
        EXPECT_EQ(dir.read("made.xav"), expected);
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"dangling.xav", "link.xav", "made.xav", "notes.txt", "out.xav",
                                                         "p1.clp", "p2.clp", "p3.clp"}));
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

BlockedRun startBlockedRun(const ScratchDir& dir, const std::string& args, const std::string& pipe = "wait.clp") {
    BlockedRun run;
    mkfifo((dir.path() + "/" + pipe).c_str(), 0644);
    run.writer = open((dir.path() + "/" + pipe).c_str(), O_RDWR);
    run.output = open("/dev/null", O_WRONLY);
    run.pid = startFlipr(words(args), dir.path(), run.output);
    return run;
}

// Waits until the blocked run sleeps reading its pipe picture: from then on
// it waits for bytes and changes nothing in the directory, so a snapshot
// taken then stays true while it waits. Having the pipe open is not enough:
// the checks of the names before the first frame open it too. The pipe is
// the only one the run reads, so a sleep in a pipe read is that read.
bool waitUntilBlocked(const BlockedRun& run, const ScratchDir& dir, const std::string& pipeName = "wait.clp") {
    const fs::path pipe = fs::canonical(dir.path() + "/" + pipeName);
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
    run.pid = -1;
    return status;
}

// Ends a blocked run that a failed assertion left waiting.
struct EndsWithTest {
    BlockedRun& run;
    ~EndsWithTest() {
        if (run.pid <= 0) return;
        kill(run.pid, SIGKILL);
        finish(run);
    }
};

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

// Files that only look like temporary outputs, which no run may remove.
const std::vector<std::string> kLookalikes = {".flipr-12.tmp", ".flipr-1-2.tmp.keep", ".flipr-x-1.tmp",
                                              ".flipr--1.tmp"};

// Temporary outputs in a folder, the lookalikes left out: their names, sorted.
std::vector<std::string> temporaryOutputs(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".flipr-", 0) == 0 && std::count(kLookalikes.begin(), kLookalikes.end(), name) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A run killed outright cannot remove its temporary output; the next run
// that writes into that folder does, and leaves that of a run still going,
// and every other file.
TEST(KilledRun, NextRunRemovesItsTemporaryOutput) {
    for (const char* folder : {"", "sub/"}) {
        SCOPED_TRACE(std::string("output in ") + (folder[0] ? folder : "the current directory"));
        ScratchDir reference;
        writePictures(reference);
        ASSERT_EQ(runFlipr({"out", "p1.clp", "p2.clp", "p3.clp"}, reference.path()).exitCode, 0);
        ScratchDir dir;
        writePictures(dir);
        fs::create_directory(dir.path() + "/sub");
        const std::string where = dir.path() + "/" + folder;
        for (const std::string& name : kLookalikes) dir.write(folder + name, name);

        BlockedRun killed = startBlockedRun(dir, std::string(folder) + "killed p1.clp p2.clp wait.clp");
        EndsWithTest endKilled{killed};
        ASSERT_TRUE(waitUntilBlocked(killed, dir));
        kill(killed.pid, SIGKILL);
        const int status = finish(killed);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(temporaryOutputs(where).size(), 1u);

        // The next run removes it as it starts its own output.
        BlockedRun going = startBlockedRun(dir, std::string(folder) + "going p1.clp p2.clp wait2.clp", "wait2.clp");
        EndsWithTest endGoing{going};
        ASSERT_TRUE(waitUntilBlocked(going, dir, "wait2.clp"));
        const std::string goingTemporary = ".flipr-" + std::to_string(going.pid) + "-0.tmp";
        ASSERT_EQ(temporaryOutputs(where), (std::vector<std::string>{goingTemporary}));
        const Bytes goingBytes = dir.read(folder + goingTemporary);

        const RunResult later = runFlipr(words(std::string(folder) + "out p1.clp p2.clp p3.clp"), dir.path());
        EXPECT_EQ(later.exitCode, 0) << later.output;
        EXPECT_EQ(dir.read(std::string(folder) + "out.xav"), reference.read("out.xav"));
        EXPECT_EQ(temporaryOutputs(where), (std::vector<std::string>{goingTemporary}));
        EXPECT_EQ(dir.read(folder + goingTemporary), goingBytes);

        kill(going.pid, SIGTERM);
        finish(going);
        EXPECT_TRUE(temporaryOutputs(where).empty());
        EXPECT_FALSE(dir.exists(std::string(folder) + "killed.xav"));
        EXPECT_FALSE(dir.exists(std::string(folder) + "going.xav"));
        for (const std::string& name : kLookalikes) EXPECT_EQ(dir.read(folder + name), Bytes(name.begin(), name.end()));
    }
}

// ---------------------------------------------------------------------------
// What a replaced output keeps.

// The owner and group of the file replaced stay, where the run may set them
// (root may set both); the permission bits stay, set-ID bits dropped.
TEST(ReplacedOutput, KeepsOwnerGroupAndPermissions) {
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged run may keep another user as the owner";
    ScratchDir reference;
    writePictures(reference);
    ASSERT_EQ(runFlipr({"out", "p1.clp", "p2.clp", "p3.clp"}, reference.path()).exitCode, 0);
    struct Case {
        mode_t before;
        mode_t after;
    };
    for (const Case c : {Case{0600, 0600}, Case{06755, 0755}}) {
        SCOPED_TRACE(c.before);
        ScratchDir dir;
        writePictures(dir);
        dir.write("out.xav", reference.read("out.xav"));
        const std::string path = dir.path() + "/out.xav";
        ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        const RunResult r = runFlipr({"out", "p3.clp", "p2.clp", "p1.clp"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 8765u);
        EXPECT_EQ(info.st_mode & 07777, c.after);
        EXPECT_NE(dir.read("out.xav"), reference.read("out.xav"));
    }
}

// The system calls a run makes that flush files or rename them, as strace
// shows them (descriptors with their paths), or nothing when this system
// cannot trace.
std::optional<std::vector<std::string>> tracedFlushesAndRenames(const std::vector<std::string>& args,
                                                                const std::string& directory) {
    const std::string strace = "/usr/bin/strace";
    if (access(strace.c_str(), X_OK) != 0) return std::nullopt;
    if (runProgram(strace, {"-o", "/dev/null", "/bin/true"}, directory).exitCode != 0) return std::nullopt;
    const std::string log = directory + "/../flipr-trace-" + std::to_string(getpid());
    std::vector<std::string> traced{"-y", "-e", "trace=/sync|rename", "-o", log, fliprBinary()};
    traced.insert(traced.end(), args.begin(), args.end());
    runProgram(strace, traced, directory);
    std::vector<std::string> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("sync") != std::string::npos || line.find("rename") != std::string::npos) calls.push_back(line);
    }
    unlink(log.c_str());
    return calls;
}

// A file is flushed before it is renamed over the one it replaces, so that
// a power cut never leaves the name without the old or the new contents; a
// new name, a device or a pipe is not flushed. Renames never exchange names.
TEST(ReplacedOutput, FlushedBeforeItIsRenamedOverAFile) {
    ScratchDir probe;
    if (!tracedFlushesAndRenames({}, probe.path())) GTEST_SKIP() << "strace cannot trace here";
    struct Case {
        const char* what;
        const char* args;
        bool existing;
        bool flushed;
    };
    const Case cases[] = {
        {"replacing a file", "out p1.clp p2.clp p3.clp", true, true},
        {"slow mode, replacing a file", "/s out p1.clp p2.clp p3.clp", true, true},
        {"a new name", "out p1.clp p2.clp p3.clp", false, false},
        {"slow mode, a new name", "/s out p1.clp p2.clp p3.clp", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writePictures(dir);
        if (c.existing) dir.write("out.xav", std::string("the earlier file"));
        const auto calls = tracedFlushesAndRenames(words(c.args), dir.path());
        ASSERT_TRUE(calls.has_value());
        std::string all;
        for (const std::string& call : *calls) all += call + "\n";
        SCOPED_TRACE(all);
        std::ptrdiff_t flush = -1, rename = -1;
        for (std::size_t i = 0; i < calls->size(); ++i) {
            const std::string& call = (*calls)[i];
            EXPECT_EQ(call.find("EXCHANGE"), std::string::npos);
            if (call.find("sync") != std::string::npos) {
                EXPECT_NE(call.find("/.flipr-"), std::string::npos);
                flush = static_cast<std::ptrdiff_t>(i);
            }
            if (call.find("rename") != std::string::npos && call.find("\"out.xav\"") != std::string::npos)
                rename = static_cast<std::ptrdiff_t>(i);
        }
        EXPECT_GE(rename, 0);
        if (c.flushed) {
            EXPECT_GE(flush, 0);
            EXPECT_LT(flush, rename);
        } else {
            EXPECT_EQ(flush, -1);
        }
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"out.xav", "p1.clp", "p2.clp", "p3.clp"}));
    }
    {
        SCOPED_TRACE("the null device");
        ScratchDir dir;
        writePictures(dir);
        const auto calls =
            tracedFlushesAndRenames({fs::relative("/dev/null", dir.path()).string(), "p1.clp", "p2.clp"}, dir.path());
        ASSERT_TRUE(calls.has_value());
        for (const std::string& call : *calls) EXPECT_EQ(call.find("sync"), std::string::npos) << call;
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
    {
        SCOPED_TRACE("files of these names that are other names of files outside the run");
        ScratchDir dir;
        writePictures(dir);
        dir.write("keep1.dat", std::string(100, 'x'));
        dir.write("keep2.dat", std::string(3, 'y'));
        fs::create_hard_link(dir.path() + "/keep1.dat", dir.path() + "/pic1.tmp");
        fs::create_hard_link(dir.path() + "/keep2.dat", dir.path() + "/pic2.tmp");
        const RunResult r = runFlipr({"/s", "out", "p1.clp", "p2.clp", "p3.clp"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(dir.read("out.xav"), reference.read("out.xav"));
        EXPECT_EQ(dir.read("keep1.dat"), Bytes(100, 'x'));
        EXPECT_EQ(dir.read("keep2.dat"), Bytes(3, 'y'));
        EXPECT_EQ(dir.files(),
                  (std::vector<std::string>{"keep1.dat", "keep2.dat", "out.xav", "p1.clp", "p2.clp", "p3.clp"}));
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

// A picture that is pic1.tmp or pic2.tmp, by its name or as another name of
// the same file, would be written over by the first spill and then read
// back as the run's own pixels.
TEST(SlowModeFiles, PicturesThatAreTheTemporaryFilesAreRefused) {
    auto temporaryIsPicture = [](const std::string& temporary, const std::string& picture) {
        return refusal(temporary + " is the picture \"" + picture +
                       "\" of this run; slow mode writes its temporary files there, so run /s from another "
                       "directory");
    };
    auto hardLink = [](const std::string& from, const std::string& to) {
        return [=](const ScratchDir& dir) { fs::create_hard_link(dir.path() + "/" + from, dir.path() + "/" + to); };
    };
    struct Case {
        const char* what;
        const char* args;
        std::function<void(const ScratchDir&)> setup;
        std::string output;
    };
    const Case cases[] = {
        {"pictures named like them", "/s out pic1.tmp+3",
         [](const ScratchDir& dir) {
             for (int k = 1; k <= 3; ++k)
                 dir.write("pic" + std::to_string(k) + ".tmp", flat(static_cast<std::uint8_t>(k)));
         },
         temporaryIsPicture("pic1.tmp", "pic1.tmp")},
        {"the newer one by another spelling", "/s out p1.clp SUB/../PIC2.TMP",
         [](const ScratchDir& dir) { dir.write("pic2.tmp", flat(7)); },
         temporaryIsPicture("pic2.tmp", "sub/../pic2.tmp")},
        {"pic1.tmp, a hard link to the first picture", "/s out p1.clp p2.clp p3.clp", hardLink("p1.clp", "pic1.tmp"),
         temporaryIsPicture("pic1.tmp", "p1.clp")},
        {"pic2.tmp, a hard link to the last picture", "/s out p1.clp p2.clp p3.clp", hardLink("p3.clp", "pic2.tmp"),
         temporaryIsPicture("pic2.tmp", "p3.clp")},
        {"a picture that is a link to pic1.tmp, not there yet", "/s out p1.clp lnk.clp",
         [](const ScratchDir& dir) { fs::create_symlink("pic1.tmp", dir.path() + "/lnk.clp"); },
         temporaryIsPicture("pic1.tmp", "lnk.clp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writePictures(dir);
        fs::create_directory(dir.path() + "/sub");
        c.setup(dir);
        const auto before = snapshot(dir.path());
        const RunResult r = runFlipr(words(c.args), dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// An ordinary user to run the program as: this process's own user when it
// is one; for root, nobody, when root may become it here (root reads every
// folder, so a folder it cannot read needs another user).
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    bool switched = false;
};

void becomeAccount(const Account& account) {
    if (!account.switched) return;
    if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) _exit(126);
}

// Starts `binary` as the account, in `directory`, standard output on `outputFd`.
pid_t startAs(const Account& account, const std::string& binary, const std::vector<std::string>& arguments,
              const std::string& directory, int outputFd) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
        becomeAccount(account);
        if (chdir(directory.c_str()) != 0) _exit(127);
        dup2(outputFd, 1);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

RunResult runAs(const Account& account, const std::string& binary, const std::vector<std::string>& arguments,
                const std::string& directory) {
    const std::string outPath = fs::path(binary).parent_path().string() + "/run-output";
    const int outFd = open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    int status = 0;
    waitpid(startAs(account, binary, arguments, directory, outFd), &status, 0);
    close(outFd);
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outPath, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), {});
    unlink(outPath.c_str());
    return result;
}

// Two /s runs of an ordinary user in a folder it may write but not list, as
// drop-box folders are: the second is refused while the first runs, and the
// lock adds no file to the folder.
TEST(SlowModeFiles, FolderThatCannotBeListedIsLockedAllTheSame) {
    Account account;
    if (geteuid() == 0) account = Account{65534, 65534, true};
    ScratchDir reference;
    writePictures(reference);
    ASSERT_EQ(runFlipr({"second", "p3.clp", "p2.clp", "p1.clp"}, reference.path()).exitCode, 0);

    // The program and the folder where that user reaches them.
    ScratchDir top;
    chmod(top.path().c_str(), 0711);
    const std::string binary = top.path() + "/flipr";
    fs::copy_file(fliprBinary(), binary);
    chmod(binary.c_str(), 0755);
    const std::string box = top.path() + "/box";
    fs::create_directory(box);
    for (const char* name : {"p1.clp", "p2.clp", "p3.clp"})
        fs::copy_file(reference.path() + "/" + name, box + "/" + name);
    const std::string pipe = box + "/wait.clp";
    mkfifo(pipe.c_str(), 0644);
    if (account.switched && chown(box.c_str(), account.uid, account.gid) != 0)
        GTEST_SKIP() << "cannot give the folder to nobody";
    chmod(box.c_str(), 0300);
    // Whatever happens, the folder can be listed again to be removed.
    struct Listable {
        std::string path;
        ~Listable() { chmod(path.c_str(), 0700); }
    } listable{box};
    {
        const pid_t probe = fork();
        if (probe == 0) {
            becomeAccount(account);
            _exit(access(binary.c_str(), X_OK) == 0 && access(box.c_str(), W_OK | X_OK) == 0 &&
                          opendir(box.c_str()) == nullptr
                      ? 0
                      : 1);
        }
        int status = 0;
        waitpid(probe, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            GTEST_SKIP() << "cannot run as an ordinary user in a folder it may write but not list: "
                         << (WIFEXITED(status) && WEXITSTATUS(status) == 126 ? "privileges cannot be dropped"
                                                                             : "the folder or the program is out of "
                                                                               "its reach");
    }
    // The test itself lists the folder only while no run looks at it.
    auto listed = [&] {
        chmod(box.c_str(), 0700);
        auto entries = snapshot(box);
        chmod(box.c_str(), 0300);
        return entries;
    };

    const int writer = open(pipe.c_str(), O_RDWR);
    const int discard = open("/dev/null", O_WRONLY);
    BlockedRun run;
    run.writer = writer;
    run.output = discard;
    run.pid = startAs(account, binary, words("/s first p1.clp p2.clp wait.clp"), box, discard);
    EndsWithTest endRun{run};
    ASSERT_TRUE(waitUntilBlocked(run, top, "box/wait.clp"));
    const auto before = listed();
    std::vector<std::string> added;
    for (const auto& [name, kind] : before) {
        if (name.rfind("p", 0) != 0 || name.size() != 6) added.push_back(name);
    }
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0], ".flipr-" + std::to_string(run.pid) + "-0.tmp");
    EXPECT_EQ(added[1], "pic1.tmp");
    EXPECT_EQ(added[2], "wait.clp");

    const RunResult second = runAs(account, binary, words("/s second p3.clp p2.clp p1.clp"), box);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.output, kLockRefusal);
    EXPECT_EQ(listed(), before);

    kill(run.pid, SIGTERM);
    finish(run);
    unlink(pipe.c_str());
    const RunResult later = runAs(account, binary, words("/s second p3.clp p2.clp p1.clp"), box);
    EXPECT_EQ(later.exitCode, 0) << later.output;
    chmod(box.c_str(), 0700);
    EXPECT_EQ(top.read("box/second.xav"), reference.read("second.xav"));
    EXPECT_EQ(top.files(), (std::vector<std::string>{"flipr"}));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(box)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"p1.clp", "p2.clp", "p3.clp", "second.xav"}));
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

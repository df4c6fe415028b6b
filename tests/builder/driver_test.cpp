// The driver's writes, seen one by one: the whole program runs in a child
// process whose host write() is replaced here, so that every write to a file
// is logged and any single one of them can be made to fail as a full disk
// would. Every failed write, alignment bytes and the final rewrite included,
// must end the run with the write-failure report. The host unlink() is
// replaced too, so that a child can meet a temporary file it cannot delete.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"
#include "shell/startup.h"
#include "tests/builder/expected_output.h"
#include "tests/support/clip_writer.h"
#include "tests/support/harness.h"

namespace {

// Set only in the child of runInChild; the parent's writes pass straight on.
int gLogFd = -1;
long gFailAt = 0;
long gFileWrites = 0;
// In a child: pic1.tmp cannot be deleted, as in a directory whose entries
// cannot be changed although its files can be written.
bool gKeepOlderTemp = false;

}  // namespace

// This definition replaces the host write() for the whole test binary, not
// only for the children. Outside a child (gLogFd = -1) it is the plain system
// call, so the other tests here see the write they always had; the
// sanitizers report through their own raw system calls and are not affected
// (only their check of the buffers handed to write() is lost in this binary).
// In a child, writes to standard output and standard error pass unchanged;
// every other write is logged as "count failed path" and the gFailAt-th one
// fails.
extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    if (gLogFd >= 0 && fd > 2 && fd != gLogFd) {
        ++gFileWrites;
        char link[64];
        char path[512];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, path, sizeof path - 1);
        path[n > 0 ? n : 0] = '\0';
        const bool fail = gFileWrites == gFailAt;
        char line[600];
        const int length = std::snprintf(line, sizeof line, "%zu %d %s\n", count, fail ? 1 : 0, path);
        syscall(SYS_write, gLogFd, line, static_cast<size_t>(length));
        if (fail) {
            errno = ENOSPC;
            return -1;
        }
    }
    return syscall(SYS_write, fd, buffer, count);
}

// Replaces the host unlink() for the whole binary in the same way: outside a
// child it is the plain call.
extern "C" int unlink(const char* path) {
    if (gLogFd >= 0 && gKeepOlderTemp) {
        const std::string name(path);
        if (name.size() >= 8 && name.compare(name.size() - 8, 8, "pic1.tmp") == 0) {
            errno = EACCES;
            return -1;
        }
    }
    return unlinkat(AT_FDCWD, path, 0);
}

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct WriteRecord {
    std::size_t count;
    bool failed;
    std::string path;
};

struct ChildRun {
    int exitCode = -1;
    std::string output;
    std::vector<WriteRecord> writes;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program on the command text in `directory`; failAt = 0 lets
// every write succeed.
ChildRun runInChild(const std::string& directory, const std::string& command, long failAt,
                    unsigned memoryTop = 0xA000) {
    const std::string outPath = directory + "/../" + "child-out";
    const std::string logPath = directory + "/../" + "child-log";
    const int outFd = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const int logFd = ::open(logPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(outFd, 0);
    EXPECT_GE(logFd, 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0 || dup2(outFd, 1) < 0) _exit(120);
        setExitHook(nullptr);
        setStandardOutputFd(1);
        gLogFd = logFd;
        gFailAt = failAt;
        startProgram(command.c_str(), memoryTop);
        _exit(121);  // never reached: the run ends the process; the child must not go on into the tests
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(outFd);
    ::close(logFd);
    ChildRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = slurp(outPath);
    std::istringstream log(slurp(logPath));
    WriteRecord record;
    int failed = 0;
    while (log >> record.count >> failed) {
        std::getline(log >> std::ws, record.path);
        record.failed = failed != 0;
        run.writes.push_back(record);
    }
    ::unlink(outPath.c_str());
    ::unlink(logPath.c_str());
    return run;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The output is built under a temporary name beside it (".flipr-<pid>-<n>.tmp")
// and takes its own name only once complete.
std::vector<std::size_t> outputWrites(const ChildRun& run) {
    std::vector<std::size_t> counts;
    for (const WriteRecord& w : run.writes)
        if (w.path.find("/.flipr-") != std::string::npos && endsWith(w.path, ".tmp")) counts.push_back(w.count);
    return counts;
}

struct WriteCase {
    const char* what;
    const char* command;
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::size_t> xavWrites;  // the counts of the writes to the output
};

// 99 x 7 pixels, every row 99 alternating bytes over zeros: a 700-byte frame.
RawPicture literalRows() {
    RawPicture p = rawPicture(99, 7);
    for (int row = 0; row < 7; ++row)
        for (int c = 0; c < 99; ++c) p.at(0, row, c) = static_cast<std::uint8_t>(c % 2 ? 0x80 : row + 1);
    return p;
}

// 3638 x 9 pixels of alternating bytes over zeros: a 0x8001-byte frame.
RawPicture longFrame() {
    RawPicture p = rawPicture(3638, 9);
    for (int row = 0; row < 9; ++row)
        for (int c = 0; c < 3638; ++c) p.at(0, row, c) = static_cast<std::uint8_t>(c % 2 ? 0x61 + row : 0x21 + row);
    return p;
}

std::vector<WriteCase> writeCases() {
    return {
        {"aligned frame: leading zeros, body, trailing zeros",
         "/d:4 out a b",
         {{"a.pic", clipFile(rawPicture(99, 7))}, {"b.pic", clipFile(literalRows())}},
         // header, directory, 2028 zeros in pieces of 512, the body, 1348
         // zeros, then header and directory again
         {4, 16, 512, 512, 512, 492, 700, 512, 512, 324, 4, 16}},
        // Its pieces of 0x8000 and 1 byte go to the host in one write.
        {"frame of 0x8001 bytes in two pieces",
         "out a b",
         {{"a.pic", clipFile(rawPicture(3638, 9))}, {"b.pic", clipFile(longFrame())}},
         {4, 16, 0x8001, 4, 16}},
        {"slow mode: temporary files as well",
         "/s /d:1 out a b c",
         {{"a.pic", clipFile(rawPicture(4, 1, 8, 1, 3))},
          {"b.pic", clipFile(rawPicture(4, 1, 8, 1, 5))},
          {"c.pic", clipFile(rawPicture(4, 1, 8, 1, 5))}},
         {4, 32, 476, 2, 510, 4, 32}},
    };
}

// Every entry of a directory, hidden ones included, sorted.
std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DriverWrites, PiecesAndEveryFailureReported) {
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string work = dir.path() + "/work";
        std::vector<std::string> pictures;
        for (const auto& [name, bytes] : c.files) {
            dir.write("work/" + name, bytes);
            pictures.push_back(name);
        }

        const ChildRun clean = runInChild(work, c.command, 0);
        ASSERT_EQ(clean.exitCode, 0) << clean.output;
        EXPECT_EQ(outputWrites(clean), c.xavWrites);
        EXPECT_TRUE(endsWith(clean.output, " bytes long\r\n")) << clean.output;
        const Bytes built = dir.read("work/out.xav");
        std::vector<std::string> afterClean = pictures;
        afterClean.push_back("out.xav");
        EXPECT_EQ(entriesOf(work), afterClean);

        for (long n = 1; n <= static_cast<long>(clean.writes.size()); ++n) {
            SCOPED_TRACE("failing write " + std::to_string(n) + " of " + clean.writes[n - 1].path);
            const ChildRun failed = runInChild(work, c.command, n);
            ASSERT_GE(failed.writes.size(), static_cast<std::size_t>(n));
            EXPECT_TRUE(failed.writes[n - 1].failed);
            EXPECT_EQ(failed.exitCode, 1);
            EXPECT_EQ(failed.output.substr(0, kVersionLine.size()), kVersionLine);
            EXPECT_TRUE(endsWith(failed.output, kWriteError)) << failed.output;
            EXPECT_EQ(failed.output.find("bytes long"), std::string::npos);
            // The earlier file stays as it was, and nothing else is left.
            EXPECT_EQ(entriesOf(work), afterClean);
            EXPECT_EQ(dir.read("work/out.xav"), built);
        }
    }
}

// When pic1.tmp cannot be deleted, pic2.tmp cannot take its name, and the
// next frame would be built from the picture before the older one: that is a
// write failure. After the last frame no picture is read from it any more.
// b.pic -> c.pic changes only the last byte, a.pic -> c.pic every byte.
TEST(DriverSlowMode, OlderTemporaryFileThatStaysEndsTheRun) {
    struct Case {
        const char* command;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {"/s out a b c", 1, kVersionLine + progressLine("a.pic", "b.pic", 4, 1, 0, 0, 2, 0) + kWriteError},
        {"/s out a b", 0,
         kVersionLine + progressLine("a.pic", "b.pic", 4, 1, 0, 0, 2, 0) + summaryText("out.xav", 22, 1, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScratchDir dir;
        const std::string work = dir.path() + "/work";
        dir.write("work/a.pic", clipFile(rawPicture(4, 1, 8, 1, 0x03)));
        dir.write("work/b.pic", clipFile(rawPicture(4, 1, 8, 1, 0x05)));
        dir.write("work/c.pic", clipFile(rowsPicture({{0x05, 0x05, 0x05, 0x07}})));
        gKeepOlderTemp = true;
        const ChildRun run = runInChild(work, c.command, 0);
        gKeepOlderTemp = false;
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
    }
}

// A matching pair needs no encode buffer. With far memory just large enough
// for the two pictures, the run must not fail for want of a block it does
// not need: on every machine size either a picture does not fit (reported
// while it is loaded) or the run succeeds.
TEST(DriverMemory, MatchingPairTakesNoEncodeBuffer) {
    ScratchDir dir;
    const std::string work = dir.path() + "/work";
    dir.write("work/a.pic", clipFile(rawPicture(40, 40, 8, 1, 0x11)));  // 100 paragraphs
    dir.write("work/b.pic", clipFile(rawPicture(40, 40, 8, 1, 0x11)));
    const std::string progress = kVersionLine + "a.pic vs b.pic" + std::string(14, ' ') + "     pictures match     ";
    int tooSmall = 0, built = 0;
    for (unsigned top = 0xDF0; top < 0xF00; ++top) {
        const ChildRun r = runInChild(work, "out a b", 0, top);
        if (r.exitCode == 1 && r.output.rfind(kVersionLine + "External Memory allocation overflow, ", 0) == 0) {
            ++tooSmall;
        } else {
            ASSERT_EQ(r.exitCode, 0) << "memory top " << std::hex << top << ": " << r.output;
            ASSERT_EQ(r.output.rfind(progress, 0), 0u) << r.output;
            ++built;
        }
    }
    EXPECT_GT(tooSmall, 0);
    EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace flipr::test

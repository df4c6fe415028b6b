// Running pieces of the program inside a test: exits that become
// exceptions, captured standard output, a scratch directory, and runs of the
// built binary.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace flipr::test {

// Thrown by the test exit hook instead of ending the process.
struct ProgramExit {
    int code;
};

// Installs an exit hook that throws ProgramExit; removed on destruction.
class ThrowingExit {
public:
    ThrowingExit();
    ~ThrowingExit();
    ThrowingExit(const ThrowingExit&) = delete;
    ThrowingExit& operator=(const ThrowingExit&) = delete;
};

// Points the standard output handle at a temporary file while alive.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // Everything written so far.
    std::string text() const;

private:
    int fd_;
    int previous_;
    std::string path_;
};

// How a piece of the program ended it, and what it printed on the way; the
// code stays -1 when the action returned.
struct Ending {
    int code = -1;
    std::string output;
};

template <class Action>
Ending endingOf(Action action) {
    ThrowingExit exits;
    CapturedOutput out;
    Ending ending;
    try {
        action();
    } catch (const ProgramExit& e) {
        ending.code = e.code;
    }
    ending.output = out.text();
    return ending;
}

// A fresh temporary directory that is the current directory while alive.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void write(const std::string& name, const std::string& bytes) const;
    std::vector<std::uint8_t> read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Names of the ordinary files in the directory, sorted.
    std::vector<std::string> files() const;

private:
    std::string path_;
    std::string previousCwd_;
};

// Result of running the built flipr binary.
struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output, byte for byte
};

// Runs the built binary with the given arguments in `directory`.
RunResult runFlipr(const std::vector<std::string>& arguments, const std::string& directory);

// The words of a command line written with single spaces: "/s out a b".
std::vector<std::string> splitWords(const std::string& text);

// Runs the built binary the way a host shell starts it (default action for
// every signal), standard output on `outputFd` (closed when it is -1), no
// file larger than `fileLimit` bytes. Gives the raw wait status.
int runFliprWithOutput(const std::vector<std::string>& arguments, const std::string& directory, int outputFd,
                       rlim_t fileLimit = RLIM_INFINITY);

// Starts the built binary as runFliprWithOutput does and returns at once
// with its process id; the caller waits for it.
pid_t startFlipr(const std::vector<std::string>& arguments, const std::string& directory, int outputFd,
                 rlim_t fileLimit = RLIM_INFINITY);

// Path of the built binary.
std::string fliprBinary();

// Result of running any program: exit code and both output streams.
struct ProgramRun {
    int exitCode = -1;  // -1 when it did not end normally
    std::string out;
    std::string err;
};

// Runs `binary` with the arguments in `directory`.
ProgramRun runProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& directory);

// A file of the source tree, by its path from the top ("tests/fixtures/…"),
// byte for byte; empty when it cannot be read.
std::string sourceFileText(const std::string& path);

// fuzz/expected_results.txt, the golden table of the kept fuzz files: the
// result of every path ("corpus/gif/name"), for every harness folder, or
// only for `harness`'s when one is named. Lines without a result are
// listed in `malformed` where it is given.
std::map<std::string, std::string> goldenResults(const std::string& harness = "",
                                                 std::vector<std::string>* malformed = nullptr);

}  // namespace flipr::test

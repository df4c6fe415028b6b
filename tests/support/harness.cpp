#include "tests/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/console.h"
#include "platform/process.h"

namespace flipr::test {
namespace {

[[noreturn]] void throwExit(int code) { throw ProgramExit{code}; }

std::string makeTempPath(const char* pattern) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/" + pattern;
    return path;
}

}  // namespace

ThrowingExit::ThrowingExit() { setExitHook(throwExit); }
ThrowingExit::~ThrowingExit() { setExitHook(nullptr); }

CapturedOutput::CapturedOutput() {
    path_ = makeTempPath("flipr-out-XXXXXX");
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) throw std::runtime_error("cannot create capture file");
    previous_ = standardOutputFd();
    setStandardOutputFd(fd_);
}

CapturedOutput::~CapturedOutput() {
    setStandardOutputFd(previous_);
    close(fd_);
    unlink(path_.c_str());
}

std::string CapturedOutput::text() const {
    flushStandardOutput();
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ScratchDir::ScratchDir() {
    std::string pattern = makeTempPath("flipr-test-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create scratch dir");
    path_ = pattern;
    previousCwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previousCwd_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::filesystem::path p = std::filesystem::path(path_) / name;
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    write(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> ScratchDir::read(const std::string& name) const {
    std::ifstream in(std::filesystem::path(path_) / name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool ScratchDir::exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::path(path_) / name);
}

std::vector<std::string> ScratchDir::files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string sourceFileText(const std::string& path) {
    std::ifstream in(std::filesystem::path(FLIPR_SOURCE_DIR) / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> goldenResults(const std::string& harness, std::vector<std::string>* malformed) {
    std::map<std::string, std::string> results;
    std::istringstream table(sourceFileText("fuzz/expected_results.txt"));
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t gap = line.find(' ');
        const std::size_t start = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        if (start == std::string::npos) {
            if (malformed != nullptr) malformed->push_back(line);
            continue;
        }
        const std::string path = line.substr(0, gap);
        if (harness.empty() || path.find("/" + harness + "/") != std::string::npos) results[path] = line.substr(start);
    }
    return results;
}

std::string fliprBinary() {
    if (const char* env = std::getenv("FLIPR_BINARY"); env && *env) return env;
#ifdef FLIPR_BINARY
    return FLIPR_BINARY;
#else
    return "flipr";
#endif
}

namespace {

// Starts a program the way a host shell starts it (default signal actions) in
// `directory`, standard output on `outputFd` (-1: closed) and standard error
// on `errorFd` (-1: left as it is), no file larger than `fileLimit`.
pid_t startProgram(const std::string& binary, const std::vector<std::string>& arguments, const std::string& directory,
                   int outputFd, int errorFd, rlim_t fileLimit) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
        const rlimit limit{fileLimit, fileLimit};
        if (chdir(directory.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        if (outputFd < 0) {
            close(1);
        } else {
            dup2(outputFd, 1);
        }
        if (errorFd >= 0) dup2(errorFd, 2);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

pid_t startFlipr(const std::vector<std::string>& arguments, const std::string& directory, int outputFd,
                 rlim_t fileLimit) {
    return startProgram(fliprBinary(), arguments, directory, outputFd, -1, fileLimit);
}

int runFliprWithOutput(const std::vector<std::string>& arguments, const std::string& directory, int outputFd,
                       rlim_t fileLimit) {
    return waitFor(startFlipr(arguments, directory, outputFd, fileLimit));
}

RunResult runFlipr(const std::vector<std::string>& arguments, const std::string& directory) {
    std::string outPath = makeTempPath("flipr-run-XXXXXX");
    int outFd = mkstemp(outPath.data());
    if (outFd < 0) throw std::runtime_error("cannot create output file");
    const int status = runFliprWithOutput(arguments, directory, outFd);
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outPath, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), {});
    close(outFd);
    unlink(outPath.c_str());
    return result;
}

ProgramRun runProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& directory) {
    std::string outPath = makeTempPath("flipr-out-XXXXXX"), errPath = makeTempPath("flipr-err-XXXXXX");
    const int outFd = mkstemp(outPath.data());
    const int errFd = mkstemp(errPath.data());
    if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot create output files");
    const int status = waitFor(startProgram(binary, arguments, directory, outFd, errFd, RLIM_INFINITY));
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    close(outFd);
    close(errFd);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

}  // namespace flipr::test

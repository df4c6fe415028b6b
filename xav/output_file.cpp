#include "xav/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace flipr::xav {
namespace {

std::string systemError(const std::string& path, const char* what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    // The temporary name sits in the same directory, so the rename cannot
    // cross file systems.
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = systemError(path, "cannot write");
        return false;
    }
    // mkstemp makes the file private; outputs get the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = systemError(path, "cannot write");
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        error = systemError(path, "cannot write");
        ::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = systemError(path, "cannot write");
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string inputNamedBy(const std::string& path, const std::vector<std::string>& inputs) {
    struct stat out;
    if (::stat(path.c_str(), &out) != 0) return "";
    for (const std::string& input : inputs) {
        // Inputs are found as flipr finds them, without regard to case.
        const SysFileIdentity in = input.empty() ? SysFileIdentity{} : sysIdentify(input.c_str());
        if (in.exists && in.device == out.st_dev && in.inode == out.st_ino) return input;
    }
    return "";
}

OutputSet::~OutputSet() {
    if (kept_) return;
    for (const std::string& path : written_) std::remove(path.c_str());
}

bool OutputSet::write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    if (!writeWholeFile(path, bytes, error)) return false;
    written_.push_back(path);
    return true;
}

}  // namespace flipr::xav

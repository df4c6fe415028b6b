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

// Writes `bytes` into a new file beside `path`, under a temporary name
// returned in `temporary`.
bool writeTemporary(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& temporary,
                    std::string& error) {
    // A folder of that name would only refuse the rename, after the work.
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        error = systemError(path, "cannot write");
        return false;
    }
    // The temporary name sits in the same directory, so the rename cannot
    // cross file systems.
    temporary = path + ".tmp-XXXXXX";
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
    return true;
}

bool moveIntoPlace(const std::string& temporary, const std::string& path, std::string& error) {
    if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    error = systemError(path, "cannot write");
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    std::string temporary;
    return writeTemporary(path, bytes, temporary, error) && moveIntoPlace(temporary, path, error);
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
    for (const Pending& file : pending_) ::unlink(file.temporary.c_str());
}

bool OutputSet::write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    std::string temporary;
    if (!writeTemporary(path, bytes, temporary, error)) return false;
    pending_.push_back(Pending{temporary, path});
    return true;
}

bool OutputSet::commit(std::string& error) {
    while (!pending_.empty()) {
        const Pending file = pending_.front();
        pending_.erase(pending_.begin());
        if (!moveIntoPlace(file.temporary, file.path, error)) return false;
    }
    return true;
}

}  // namespace flipr::xav

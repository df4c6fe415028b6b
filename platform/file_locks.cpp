#include "platform/file_locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/host_names.h"

namespace flipr {
namespace {

// The folder lock comes in two kinds, and a run takes every one the host
// gives it: a lock on the directory itself needs the folder to be readable,
// while a socket named after the folder needs nothing of the folder; two
// runs that can take different kinds still meet on the one both can take.
int folderDescriptor = -1;  // the directory, locked
int folderSocket = -1;      // bound to the folder's name

enum class Attempt { Held, Busy, Unavailable };

#ifdef __linux__
void appendHex(std::string& text, unsigned long long value) {
    char digits[16];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    while (count > 0) text += digits[--count];
}
#endif

// A socket in the abstract namespace creates no file anywhere and goes with
// the process, however it ends; its name is the folder's device and inode,
// so every name of the folder (a link, a bind mount) leads to the same one.
// Only Linux has that namespace.
Attempt lockBySocket() {
#ifdef __linux__
    struct stat folder {};
    if (::stat(".", &folder) != 0) return Attempt::Unavailable;
    std::string name = "flipr-slow-mode-";
    appendHex(name, folder.st_dev);
    name += '-';
    appendHex(name, folder.st_ino);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading zero byte puts the name into the abstract namespace; the
    // name is the bytes that follow, with no terminator.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Attempt::Unavailable;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        folderSocket = fd;
        return Attempt::Held;
    }
    const int error = errno;
    ::close(fd);
    return error == EADDRINUSE ? Attempt::Busy : Attempt::Unavailable;
#else
    return Attempt::Unavailable;
#endif
}

Attempt lockByDescriptor(bool& readable) {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable = fd >= 0;
    if (fd < 0) return Attempt::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        folderDescriptor = fd;
        return Attempt::Held;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Attempt::Busy : Attempt::Unavailable;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the file open on `fd` is the one at `path` right now.
bool stillNamed(int fd, const std::string& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(held, named);
}

bool allDigits(const std::string& text, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Takes the lock of another run's temporary output when no run holds it.
// An exclusive lock over a network file system may need the file open for
// writing, so a descriptor that is refused for it is opened again so.
int lockIfAbandoned(const std::string& path) {
    for (const int access : {O_RDONLY, O_RDWR}) {
        const int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        const int error = errno;
        ::close(fd);
        if (error != EBADF) return -1;
    }
    return -1;
}

}  // namespace

FolderLock lockWorkingFolder() {
    if (folderDescriptor >= 0 || folderSocket >= 0) return FolderLock::Held;
    const Attempt bySocket = lockBySocket();
    if (bySocket == Attempt::Busy) return FolderLock::Busy;
    bool readable = false;
    const Attempt byDescriptor = lockByDescriptor(readable);
    if (byDescriptor == Attempt::Busy) {
        releaseFolderLock();
        return FolderLock::Busy;
    }
    if (bySocket == Attempt::Held || byDescriptor == Attempt::Held) return FolderLock::Held;
    return readable ? FolderLock::Unsupported : FolderLock::Unreadable;
}

void releaseFolderLock() {
    if (folderDescriptor >= 0) ::close(folderDescriptor);
    if (folderSocket >= 0) ::close(folderSocket);
    folderDescriptor = folderSocket = -1;
}

// A run locks its temporary output right after creating it, so between the
// two another run may find the file unlocked and take it for abandoned: that
// run removes it only while it holds the lock and only while the name still
// leads to the file, so the creator either fails to lock (the other run
// holds it) or finds the name gone or taken, and tries another name.
bool lockTemporaryOutput(int fd, const std::string& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
    return stillNamed(fd, path);
}

bool isTemporaryOutputName(const std::string& name) {
    constexpr char kPrefix[] = ".flipr-";
    constexpr char kSuffix[] = ".tmp";
    constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
    constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
    if (name.size() < kPrefixLength + kSuffixLength + 3 || name.compare(0, kPrefixLength, kPrefix) != 0 ||
        name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0)
        return false;
    const std::size_t end = name.size() - kSuffixLength;
    const std::size_t dash = name.find('-', kPrefixLength);
    return dash < end && allDigits(name, kPrefixLength, dash) && allDigits(name, dash + 1, end);
}

void removeAbandonedOutputs(const std::string& directory) {
    // A folder that cannot be listed keeps what it holds.
    DIR* folder = ::opendir(directory.empty() ? "." : directory.c_str());
    if (folder == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        if (isTemporaryOutputName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    for (const std::string& name : names) {
        const std::string path = directory + name;
        const int fd = lockIfAbandoned(path);
        if (fd < 0) continue;
        if (stillNamed(fd, path) && ::unlink(path.c_str()) == 0) noteEntryRemoved(path);
        ::close(fd);
    }
}

}  // namespace flipr

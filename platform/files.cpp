#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/console.h"
#include "platform/host_names.h"
#include "platform/run_files.h"

namespace flipr {
namespace {

// Host descriptors behind handles 5 and up; -1 when the handle is free.
std::array<int, kSysHandleCount> hostFds = [] {
    std::array<int, kSysHandleCount> fds{};
    fds.fill(-1);
    return fds;
}();
// The standard handles stay open until the program closes them.
bool standardOpen[kFirstFileHandle] = {true, true, true, true, true};

// Read-ahead for handles opened for reading only, as the modelled system's
// own buffers gave: the readers ask for a few bytes or a scan line at a
// time, and one host read per 64 KiB keeps that from costing a system call
// each. The handle's position is base + used; the host descriptor stands at
// base + filled. Any change to a file through another handle drops every
// read-ahead, so a reader never sees stale bytes.
constexpr std::size_t kReadAheadBytes = 0x10000;
struct ReadAhead {
    bool enabled = false;
    off_t base = 0;
    std::size_t filled = 0;
    std::size_t used = 0;
};
std::array<ReadAhead, kSysHandleCount> readAheads{};
// Page-aligned, as the host copies from its page cache fastest into such.
alignas(4096) std::uint8_t readAheadBuffers[kSysHandleCount - kFirstFileHandle][kReadAheadBytes];

// Puts the host descriptor back at the handle's position and empties the
// read-ahead.
void dropReadAhead(FileHandle handle, int fd) {
    ReadAhead& ahead = readAheads[handle];
    if (ahead.filled == 0) return;
    ahead.base += static_cast<off_t>(ahead.used);
    ahead.filled = ahead.used = 0;
    ::lseek(fd, ahead.base, SEEK_SET);
}

void dropAllReadAheads();

// Slow mode's picture files as this run wrote them. A guarded file created
// by the run is kept here byte for byte while it is written from its start
// with every byte taken; once its writer has closed it, opening it for
// reading gives a handle that reads from here and asks the host nothing.
// The run holds the directory's lock, so only the run itself changes the
// files, and every change of its own that could make them differ (a write
// through another handle, an open for writing, a move of a writer) drops
// the image first. A deleted or renamed file takes its image with it.
struct FileImage {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    // The file's `length` bytes; once sealed, kSysHeldSlack zeros follow.
    std::vector<std::uint8_t> bytes;
    std::size_t length = 0;
    bool sealed = false;  // closed by its writer with every byte written
};
std::vector<std::shared_ptr<FileImage>> images;
// Per handle: the image it writes (a host descriptor) or reads (kImageFd).
constexpr int kImageFd = -2;
std::array<std::shared_ptr<FileImage>, kSysHandleCount> imageOfHandle{};
std::array<std::size_t, kSysHandleCount> imagePosition{};
// The file behind each open host descriptor, to find its image by.
std::array<std::pair<dev_t, ino_t>, kSysHandleCount> identityOfHandle{};

bool readsImage(FileHandle handle) { return handle < kSysHandleCount && hostFds[handle] == kImageFd; }

// Forgets the image so that nothing more is read from it; handles reading
// it go on to the host at their positions.
void dropImage(std::shared_ptr<FileImage> image) {  // a copy: it may be an element of `images`
    images.erase(std::remove(images.begin(), images.end(), image), images.end());
    image->sealed = false;
    for (int h = kFirstFileHandle; h < kSysHandleCount; ++h) {
        if (hostFds[h] != kImageFd || imageOfHandle[h] != image) continue;
        const int fd = ::open(image->path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;  // gone: the handle reads what the file held, as the host's would
        ::lseek(fd, static_cast<off_t>(imagePosition[h]), SEEK_SET);
        hostFds[h] = fd;
        identityOfHandle[h] = {image->device, image->inode};
        imageOfHandle[h].reset();
    }
}

void dropImagesWhere(const std::function<bool(const FileImage&)>& which) {
    for (std::size_t i = images.size(); i-- > 0;) {
        if (which(*images[i])) dropImage(images[i]);
    }
}

void dropImagesOf(dev_t device, ino_t inode) {
    dropImagesWhere([&](const FileImage& image) { return image.device == device && image.inode == inode; });
}

void dropImagesAt(const std::string& path) {
    dropImagesWhere([&](const FileImage& image) { return image.path == path; });
}

// A sealed image of exactly this path.
std::shared_ptr<FileImage> imageAt(const std::string& path) {
    for (const auto& image : images) {
        if (image->sealed && image->path == path) return image;
    }
    return nullptr;
}

// Handles 3 (auxiliary) and 4 (printer) have no host device behind them.
bool isNullDevice(FileHandle handle) { return handle == 3 || handle == 4; }

// Host descriptor of an open handle, -1 when it is not open; handles 3 and
// 4 give -1 too, callers treat them first.
int hostFdOf(FileHandle handle) {
    if (handle < kFirstFileHandle) {
        if (!standardOpen[handle]) return -1;
        if (handle == 0) return 0;
        if (handle == 1) return standardOutputFd();
        if (handle == 2) return 2;
        return -1;
    }
    if (handle >= kSysHandleCount) return -1;
    return hostFds[handle];
}

bool handleOpen(FileHandle handle) {
    if (handle < kFirstFileHandle) return standardOpen[handle];
    return handle < kSysHandleCount && hostFds[handle] != -1;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The directory part of a host path ("" for the current directory).
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

// The modelled system's code for a failed name operation.
int nameError(int error, const std::string& path) {
    switch (error) {
        case ENOENT: {
            std::string directory = directoryOf(path);
            if (!directory.empty() && !isDirectory(directory)) return kSysErrorPathNotFound;
            return kSysErrorFileNotFound;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return kSysErrorPathNotFound;
        case EMFILE:
        case ENFILE: return kSysErrorTooManyOpen;
        default: return kSysErrorAccessDenied;
    }
}

int transferError(int error, bool writing) {
    switch (error) {
        // The handle is known to be open, so a refusal of the host
        // descriptor means it was not opened for this direction.
        case EBADF:
        case EACCES:
        case EPERM:
        case EISDIR: return kSysErrorAccessDenied;
        default: return writing ? kSysErrorWriteFault : kSysErrorReadFault;
    }
}

// Names given to sysGuardName, folded.
std::set<std::string> guardedNames;

bool isGuarded(const char* name) {
    if (guardedNames.empty()) return false;
    std::string key(name);
    for (char& c : key) c = foldCase(c);
    return guardedNames.count(key) != 0;
}

// Set by sysTrustGuardedNames.
bool guardedTrusted = false;

// A guarded name that is its own entry of the current directory as written.
bool trustedName(const char* name) {
    if (!guardedTrusted || !isGuarded(name)) return false;
    // Only the name exactly as guarded (folded) is known to be the entry.
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\' || foldCase(*c) != *c) return false;
    }
    return hostPathAsWritten(name) == name;
}

// The replacement being built: its temporary path, the path it replaces,
// and a second descriptor of the temporary file that holds its lock from
// its creation until it has taken its name, after the handle is closed.
struct Replacement {
    bool active = false;
    std::string temporary;
    std::string target;
    int lockFd = -1;
};
Replacement replacement;

// The path a name leads to: its host path, or for a symbolic link the path
// of what it finally points at, followed link by link, so that it is the
// same path whether or not that file exists yet (a create through the link
// makes it there).
std::string targetPathOf(const char* name) {
    std::string path = hostPathFor(name);
    // As many links as the host itself follows in one path.
    for (int links = 0; links < 40; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) break;
        target.resize(static_cast<std::size_t>(length));
        path = target[0] == '/' ? target : directoryOf(path) + target;
    }
    return path;
}

int freeHandle() {
    for (int h = kFirstFileHandle; h < kSysHandleCount; ++h) {
        if (hostFds[h] == -1) return h;
    }
    return -1;
}

// Opens a host path; the descriptor or -errno.
int openPath(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

// Opens `name` with host flags; returns the handle or -error.
int openHandle(const char* name, int flags) {
    int handle = freeHandle();
    if (handle < 0) return -kSysErrorTooManyOpen;
    // Non-blocking open so that a FIFO without a partner cannot hang us;
    // the flag is dropped again once the descriptor is known to be usable.
    const bool guarded = isGuarded(name);
    if (guarded) flags |= O_NOFOLLOW;
    const bool creating = (flags & O_CREAT) != 0;
    if (guarded && !creating && (flags & O_ACCMODE) == O_RDONLY) {
        // The name opens as written when a file is there (hostPathFor).
        if (auto image = imageAt(hostPathAsWritten(name))) {
            hostFds[handle] = kImageFd;
            imageOfHandle[handle] = std::move(image);
            imagePosition[handle] = 0;
            readAheads[handle] = ReadAhead{};
            return handle;
        }
    }
    // A guarded file is emptied only once it is known to have no other name:
    // emptying it through one would empty it under all of them.
    const bool emptying = guarded && creating && (flags & O_TRUNC) != 0;
    if (emptying) flags &= ~O_TRUNC;
    // A file the run must remove on an interrupt is remembered before the
    // interrupt can come.
    std::optional<InterruptsHeld> held;
    if (guarded && creating) held.emplace();
    // A name that opens as written is the path hostPathFor would give, so an
    // open needs no look at the name first; only one that does not open is
    // looked up without regard to case. A create must look first: it would
    // make the name as written beside the twin that differs in case.
    std::string path;
    int fd = -ENOENT;
    // A trusted name is created new where it is free; an entry of that name
    // is emptied as below, after the usual look.
    bool madeNew = false;
    if (emptying && trustedName(name)) {
        path = name;
        fd = openPath(path, flags | O_EXCL);
        madeNew = fd >= 0;
        if (!madeNew) fd = -ENOENT;
    }
    if (!creating) {
        path = hostPathAsWritten(name);
        if (!path.empty()) fd = openPath(path, flags);
    }
    if (fd < 0 && !madeNew) {
        std::string resolved = hostPathFor(name);
        if (resolved.empty()) return -kSysErrorFileNotFound;
        if (creating || resolved != path) {
            path = std::move(resolved);
            fd = openPath(path, flags);
        }
    }
    if (fd < 0) return -nameError(-fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -kSysErrorAccessDenied;
    }
    // A file just created is empty already and is not truncated: some file
    // systems write a file truncated to nothing out to the disk when it is
    // closed, which would cost the disk's time on every spill.
    if (emptying && S_ISREG(info.st_mode)) {
        if (info.st_nlink > 1) {
            // The other names keep the file; this one is made anew.
            ::close(fd);
            if (::unlink(path.c_str()) != 0) return -nameError(errno, path);
            fd = openPath(path, flags | O_EXCL);
            if (fd < 0) return -nameError(-fd, path);
            if (::fstat(fd, &info) != 0) {
                ::close(fd);
                return -kSysErrorAccessDenied;
            }
        } else if (info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return -kSysErrorAccessDenied;
        }
    }
    // The descriptor's status flags are `flags` and O_NONBLOCK, and of them
    // F_SETFL changes only O_NONBLOCK, so setting `flags` clears it without
    // asking for them first. Reads and writes of a regular file never wait
    // for a partner, so there the flag is left as it is (this assumes a host
    // on which it means nothing for regular files, as on Linux).
    if (!S_ISREG(info.st_mode)) ::fcntl(fd, F_SETFL, flags);
    hostFds[handle] = fd;
    readAheads[handle] = ReadAhead{(flags & O_ACCMODE) == O_RDONLY && S_ISREG(info.st_mode), 0, 0, 0};
    identityOfHandle[handle] = {info.st_dev, info.st_ino};
    imageOfHandle[handle].reset();
    if ((flags & O_ACCMODE) != O_RDONLY) dropImagesOf(info.st_dev, info.st_ino);
    if (creating) {
        if (madeNew) {
            noteOwnChangeUnseen(path, true);
        } else {
            noteEntryAdded(path);
        }
        if (guarded && S_ISREG(info.st_mode)) {
            holdRunFile(path, info.st_dev, info.st_ino);
            // Empty now, written from its start by this handle.
            dropImagesAt(path);
            auto image = std::make_shared<FileImage>();
            image->path = path;
            image->device = info.st_dev;
            image->inode = info.st_ino;
            images.push_back(image);
            imageOfHandle[handle] = std::move(image);
        }
    }
    return handle;
}

void dropAllReadAheads() {
    for (int h = kFirstFileHandle; h < kSysHandleCount; ++h) {
        if (hostFds[h] >= 0) dropReadAhead(static_cast<FileHandle>(h), hostFds[h]);
    }
}

// Plain host reads until the count, the end of the file or an error; with
// `once`, the first read that delivers anything ends it (a read-ahead asks
// for more than it needs, and a short read of a regular file is its end).
std::int32_t readHost(int fd, std::uint8_t* bytes, std::size_t count, bool once = false) {
    std::size_t done = 0;
    while (done < count && !(once && done > 0)) {
        ssize_t n = ::read(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            return -transferError(errno, false);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int32_t>(done);
}

std::int32_t readAhead(FileHandle handle, int fd, std::uint8_t* bytes, std::uint16_t count) {
    ReadAhead& ahead = readAheads[handle];
    std::uint8_t* buffer = readAheadBuffers[handle - kFirstFileHandle];
    std::size_t done = 0;
    while (done < count) {
        if (ahead.used == ahead.filled) {
            ahead.base += static_cast<off_t>(ahead.filled);
            ahead.filled = ahead.used = 0;
            // Large requests go straight to the caller's memory.
            if (count - done >= kReadAheadBytes / 2) {
                std::int32_t n = readHost(fd, bytes + done, count - done);
                if (n < 0) return done > 0 ? static_cast<std::int32_t>(done) : n;
                ahead.base += n;
                return static_cast<std::int32_t>(done) + n;
            }
            std::int32_t n = readHost(fd, buffer, kReadAheadBytes, true);
            if (n < 0) return done > 0 ? static_cast<std::int32_t>(done) : n;
            if (n == 0) break;
            ahead.filled = static_cast<std::size_t>(n);
        }
        std::size_t piece = std::min<std::size_t>(count - done, ahead.filled - ahead.used);
        std::memcpy(bytes + done, buffer + ahead.used, piece);
        ahead.used += piece;
        done += piece;
    }
    return static_cast<std::int32_t>(done);
}

std::int64_t writeToHost(FileHandle handle, const void* buffer, std::size_t count);

// Plain host writes of a file handle until the count, a full disk or an
// error; the bytes taken, or -error when none were. An image the handle
// writes grows by what it wrote, or is dropped when it took less.
std::int64_t writeHost(FileHandle handle, const void* buffer, std::size_t count) {
    dropAllReadAheads();
    // As the host refuses a write to a descriptor opened for reading.
    if (readsImage(handle)) return -kSysErrorAccessDenied;
    const std::int64_t done = writeToHost(handle, buffer, count);
    std::shared_ptr<FileImage>& image = imageOfHandle[handle];
    if (image != nullptr && done == static_cast<std::int64_t>(count) && !image->sealed &&
        std::find(images.begin(), images.end(), image) != images.end()) {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        // Room for the slack from the start: a spill is one write.
        if (image->bytes.empty()) image->bytes.reserve(count + kSysHeldSlack);
        image->bytes.insert(image->bytes.end(), bytes, bytes + count);
        image->length += count;
    } else {
        if (image != nullptr) dropImage(image);
        image.reset();
        if (done > 0) {
            const auto [device, inode] = identityOfHandle[handle];
            dropImagesOf(device, inode);
        }
    }
    return done;
}

std::int64_t writeToHost(FileHandle handle, const void* buffer, std::size_t count) {
    int fd = hostFdOf(handle);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk takes fewer bytes than asked; that is no error.
            if (done > 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            return -transferError(errno, true);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// A move of the host descriptor itself.
std::int64_t seekHost(int fd, std::int32_t offset, int whence) {
    off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (position < 0) {
        if (errno == EINVAL) return -kSysErrorSeek;  // before the start
        // Devices and pipes have no position; the modelled system reports 0.
        if (errno == ESPIPE) return 0;
        return -transferError(errno, false);
    }
    return static_cast<std::int64_t>(position);
}

// A move on a handle with read-ahead: inside the bytes read ahead it needs no
// host call; anything else drops them and moves the host descriptor.
std::int64_t seekWithReadAhead(FileHandle handle, int fd, std::int32_t offset, int whence) {
    ReadAhead& ahead = readAheads[handle];
    const off_t current = ahead.base + static_cast<off_t>(ahead.used);
    const off_t target = whence == SEEK_SET ? offset : current + offset;
    if (whence != SEEK_END) {
        if (target >= ahead.base && target <= ahead.base + static_cast<off_t>(ahead.filled)) {
            ahead.used = static_cast<std::size_t>(target - ahead.base);
            return static_cast<std::int64_t>(target);
        }
        if (target < 0) return -kSysErrorSeek;
    }
    // The host descriptor then stands at the handle's position, so the move
    // counts from the same place.
    dropReadAhead(handle, fd);
    const std::int64_t position = seekHost(fd, offset, whence);
    if (position >= 0) ahead.base = static_cast<off_t>(position);
    return position;
}

// The lstat() of a resolved name: the one its resolution made, else a new
// one. 0, or the errno.
int lstatOf(const HostPath& host, struct stat& info) {
    if (host.probed) {
        info = host.info;
        return host.error;
    }
    return ::lstat(host.path.c_str(), &info) == 0 ? 0 : errno;
}

}  // namespace

int sysCreate(const char* name) {
    dropAllReadAheads();
    return openHandle(name, O_RDWR | O_CREAT | O_TRUNC);
}

int sysOpen(const char* name, SysAccess access) {
    int flags;
    switch (access) {
        case SysAccess::Read: flags = O_RDONLY; break;
        case SysAccess::Write: flags = O_WRONLY; break;
        case SysAccess::ReadWrite: flags = O_RDWR; break;
        default: return -kSysErrorInvalidFunction;
    }
    return openHandle(name, flags);
}

int sysClose(FileHandle handle) {
    if (!handleOpen(handle)) return -kSysErrorInvalidHandle;
    if (handle < kFirstFileHandle) {
        // The host's own standard descriptors are never closed; the handle
        // merely stops working until the next reset.
        standardOpen[handle] = false;
        return 0;
    }
    int fd = hostFds[handle];
    hostFds[handle] = -1;
    readAheads[handle] = ReadAhead{};
    const std::shared_ptr<FileImage> image = std::move(imageOfHandle[handle]);
    imageOfHandle[handle].reset();
    if (fd == kImageFd) return 0;
    // A failing close still releases the descriptor on POSIX hosts; what it
    // may have lost is not known, so the image goes.
    if (::close(fd) != 0 && errno != EINTR) {
        if (image != nullptr) dropImage(image);
        return -transferError(errno, true);
    }
    if (image != nullptr && std::find(images.begin(), images.end(), image) != images.end()) {
        image->bytes.resize(image->length + kSysHeldSlack, 0);
        image->sealed = true;
    }
    return 0;
}

std::int32_t sysRead(FileHandle handle, void* buffer, std::uint16_t count) {
    if (!handleOpen(handle)) return -kSysErrorInvalidHandle;
    if (isNullDevice(handle)) return 0;
    if (handle == 0) flushStandardOutput();  // a prompt shows before input is read
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (readsImage(handle)) {
        const FileImage& held = *imageOfHandle[handle];
        std::size_t& position = imagePosition[handle];
        const std::size_t n = position >= held.length ? 0 : std::min<std::size_t>(count, held.length - position);
        if (n > 0) std::memcpy(bytes, held.bytes.data() + position, n);
        position += n;
        return static_cast<std::int32_t>(n);
    }
    int fd = hostFdOf(handle);
    if (handle >= kFirstFileHandle && readAheads[handle].enabled) return readAhead(handle, fd, bytes, count);
    return readHost(fd, bytes, count);
}

std::int32_t sysWrite(FileHandle handle, const void* buffer, std::uint16_t count) {
    if (!handleOpen(handle)) return -kSysErrorInvalidHandle;
    if (isNullDevice(handle)) return count;
    if (handle == 1) {
        writeStandardOutput(buffer, count);
        return count;
    }
    return static_cast<std::int32_t>(writeHost(handle, buffer, count));
}

std::int64_t sysWriteGathered(FileHandle handle, const void* buffer, std::uint32_t count) {
    if (handle < kFirstFileHandle || !handleOpen(handle)) return -kSysErrorInvalidHandle;
    return writeHost(handle, buffer, count);
}

std::int64_t sysSeek(FileHandle handle, std::int32_t offset, SeekOrigin origin) {
    if (!handleOpen(handle)) return -kSysErrorInvalidHandle;
    int whence;
    switch (origin) {
        case SeekOrigin::Start: whence = SEEK_SET; break;
        case SeekOrigin::Current: whence = SEEK_CUR; break;
        case SeekOrigin::End: whence = SEEK_END; break;
        default: return -kSysErrorInvalidFunction;
    }
    if (isNullDevice(handle)) return 0;
    if (readsImage(handle)) {
        const auto size = static_cast<std::int64_t>(imageOfHandle[handle]->length);
        const std::int64_t from = whence == SEEK_SET   ? 0
                                  : whence == SEEK_CUR ? std::int64_t(imagePosition[handle])
                                                       : size;
        const std::int64_t target = from + offset;
        if (target < 0) return -kSysErrorSeek;
        imagePosition[handle] = static_cast<std::size_t>(target);
        return target;
    }
    // The image of a file is kept only while it is written from its start.
    if (handle >= kFirstFileHandle && handle < kSysHandleCount && imageOfHandle[handle] != nullptr) {
        dropImage(imageOfHandle[handle]);
        imageOfHandle[handle].reset();
    }
    int fd = hostFdOf(handle);
    if (handle >= kFirstFileHandle && readAheads[handle].enabled) return seekWithReadAhead(handle, fd, offset, whence);
    return seekHost(fd, offset, whence);
}

int sysDelete(const char* name) {
    dropAllReadAheads();
    if (trustedName(name)) {
        // Where the host refuses, the look below finds out why.
        InterruptsHeld held;
        if (::unlink(name) == 0) {
            dropImagesAt(name);
            noteOwnChangeUnseen(name, false);
            releaseRunFile(name);
            return 0;
        }
    }
    const HostPath host = resolveHostPath(name);
    const std::string& path = host.path;
    if (path.empty()) return -kSysErrorFileNotFound;
    struct stat info {};
    if (const int error = lstatOf(host, info); error != 0) return -nameError(error, path);
    if (S_ISDIR(info.st_mode)) return -kSysErrorAccessDenied;
    InterruptsHeld held;
    if (::unlink(path.c_str()) != 0) return -nameError(errno, path);
    dropImagesAt(path);
    noteEntryRemoved(path);
    releaseRunFile(path);
    return 0;
}

int sysRename(const char* oldName, const char* newName) {
    dropAllReadAheads();
    if (trustedName(oldName) && trustedName(newName)) {
        // The new name must be free; anything else goes the long way.
        struct stat info {};
        InterruptsHeld held;
        if (::lstat(newName, &info) != 0 && errno == ENOENT && ::rename(oldName, newName) == 0) {
            const std::string from(oldName), to(newName);
            noteOwnChangeUnseen(from, false);
            noteOwnChangeUnseen(to, true);
            moveRunFile(from, to);
            dropImagesAt(to);
            for (const auto& image : images) {
                if (image->path == from) image->path = to;
            }
            return 0;
        }
    }
    const HostPath fromHost = resolveHostPath(oldName);
    const std::string& from = fromHost.path;
    if (from.empty()) return -kSysErrorFileNotFound;
    struct stat info {};
    if (const int error = lstatOf(fromHost, info); error != 0) return -nameError(error, from);
    if (S_ISDIR(info.st_mode)) return -kSysErrorAccessDenied;
    const HostPath toHost = resolveHostPath(newName);
    const std::string& to = toHost.path;
    if (to.empty()) return -kSysErrorPathNotFound;
    if (const int error = lstatOf(toHost, info); error == 0) {
        return -kSysErrorAccessDenied;
    } else if (error != ENOENT) {
        return -nameError(error, to);
    }
    InterruptsHeld held;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        int error = errno;
        if (error == ENOENT && ::lstat(from.c_str(), &info) == 0) return -kSysErrorPathNotFound;
        if (error == EXDEV) return -kSysErrorAccessDenied;
        return -nameError(error, error == ENOENT || error == ENOTDIR ? to : from);
    }
    noteEntryMoved(from, to);
    moveRunFile(from, to);
    dropImagesAt(to);
    for (const auto& image : images) {
        if (image->path == from) image->path = to;
    }
    return 0;
}

void sysGuardName(const char* name) {
    std::string key(name);
    for (char& c : key) c = foldCase(c);
    guardedNames.insert(key);
}

void sysTrustGuardedNames() {
    guardedTrusted = false;
    std::vector<std::string> entries;
    if (!listDirectory("", entries)) return;
    for (const std::string& entry : entries) {
        std::string key(entry);
        for (char& c : key) c = foldCase(c);
        // Guarded names are kept folded, so an entry that folds to one and
        // is not it differs from it in letter case.
        if (guardedNames.count(key) != 0 && key != entry) return;
    }
    guardedTrusted = true;
}

FolderLock sysLockWorkingDirectory() { return lockWorkingFolder(); }

SysFileIdentity sysIdentify(const char* name) {
    SysFileIdentity identity;
    const HostPath host = resolveHostPath(name);
    if (host.path.empty()) return identity;
    struct stat info {};
    // Where lstat() finds nothing, neither does stat(); and of a name that is
    // no link, lstat() has found the file itself.
    if (lstatOf(host, info) != 0) return identity;
    identity.symbolicLink = S_ISLNK(info.st_mode);
    if (identity.symbolicLink && ::stat(host.path.c_str(), &info) != 0) return identity;
    identity.exists = true;
    identity.regular = S_ISREG(info.st_mode);
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return identity;
}

bool sysSameEntry(const char* a, const char* b) {
    struct Entry {
        bool known = false;
        dev_t device = 0;
        ino_t inode = 0;
        std::string name;
    };
    auto entryOf = [](const char* text) {
        Entry entry;
        const std::string path = targetPathOf(text);
        std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        std::string directory = directoryOf(path);
        if (name.empty() || name == "." || name == "..") return entry;
        struct stat info {};
        if (::stat(directory.empty() ? "." : directory.c_str(), &info) != 0) return entry;
        for (char& c : name) c = foldCase(c);
        entry.known = true;
        entry.device = info.st_dev;
        entry.inode = info.st_ino;
        entry.name = name;
        return entry;
    };
    const Entry first = entryOf(a);
    const Entry second = entryOf(b);
    return first.known && second.known && first.device == second.device && first.inode == second.inode &&
           first.name == second.name;
}

int sysCreateReplacement(const char* name) {
    if (replacement.active) return -kSysErrorTooManyOpen;
    const int handle = freeHandle();
    if (handle < 0) return -kSysErrorTooManyOpen;
    const std::string target = targetPathOf(name);
    if (target.empty()) return -kSysErrorFileNotFound;
    dropAllReadAheads();

    struct stat info {};
    const bool replacing = ::stat(target.c_str(), &info) == 0;
    if (replacing) {
        if (S_ISDIR(info.st_mode)) return -kSysErrorAccessDenied;
        // Only a file the run could have written in place may be replaced.
        const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return -nameError(errno, target);
        ::close(probe);
    }

    const std::string directory = directoryOf(target);
    removeAbandonedOutputs(directory);
    std::string temporary;
    InterruptsHeld held;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        if (attempt == 100) return -kSysErrorAccessDenied;
        temporary = directory + ".flipr-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return -nameError(errno, temporary);
        // A file another run is removing as abandoned is left to it.
        if (fd >= 0 && !lockTemporaryOutput(fd, temporary)) {
            ::close(fd);
            fd = -1;
        }
    }
    holdRunFile(temporary);
    noteEntryAdded(temporary);
    auto refuse = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        releaseRunFile(temporary);
        noteEntryRemoved(temporary);
        return -error;
    };
    // The lock lasts as long as any descriptor of the file is open.
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0) return refuse(kSysErrorTooManyOpen);
    if (replacing) {
        // Owner and group where the process may set them: every user may
        // give a file one of its own groups, only a privileged one its owner.
        // The mode comes after, as a change of owner may clear bits of it.
        if (::fchown(fd, info.st_uid, info.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        if (::fchmod(fd, info.st_mode & 0777) != 0) {
            ::close(lockFd);
            return refuse(kSysErrorAccessDenied);
        }
    }
    hostFds[handle] = fd;
    readAheads[handle] = ReadAhead{};
    // A file of its own, made just now: no image is of it.
    imageOfHandle[handle].reset();
    identityOfHandle[handle] = {static_cast<dev_t>(-1), static_cast<ino_t>(-1)};
    replacement = Replacement{true, temporary, target, lockFd};
    return handle;
}

int sysCommitReplacement() {
    if (!replacement.active) return -kSysErrorFileNotFound;
    replacement.active = false;
    dropAllReadAheads();
    // Without the flush, a power cut after the rename could leave the name
    // on a file whose blocks were never written, and the earlier file lost.
    // A name that held nothing has nothing to lose. A file system that
    // cannot flush (EINVAL) keeps its own order.
    struct stat info {};
    if (::lstat(replacement.target.c_str(), &info) == 0 && ::fdatasync(replacement.lockFd) != 0 && errno != EINVAL)
        return -kSysErrorWriteFault;
    InterruptsHeld held;
    if (::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0)
        return -nameError(errno, replacement.target);
    dropImagesAt(replacement.target);
    releaseRunFile(replacement.temporary);
    noteEntryRemoved(replacement.temporary);
    noteEntryAdded(replacement.target);
    ::close(replacement.lockFd);
    replacement.lockFd = -1;
    return 0;
}

SysHeldBytes sysHeldBytes(FileHandle handle) {
    SysHeldBytes held;
    if (!readsImage(handle)) return held;
    const std::shared_ptr<FileImage>& image = imageOfHandle[handle];
    held.data = image->bytes.data();
    held.length = image->length;
    held.owner = image;
    return held;
}

bool sysSeekable(FileHandle handle) {
    if (!handleOpen(handle) || isNullDevice(handle)) return false;
    if (readsImage(handle)) return true;
    return ::lseek(hostFdOf(handle), 0, SEEK_CUR) >= 0;
}

void resetFileServices() {
    removeRunFiles();
    guardedNames.clear();
    guardedTrusted = false;
    if (replacement.lockFd >= 0) ::close(replacement.lockFd);
    replacement = Replacement{};
    releaseFolderLock();
    resetHostNames();
    for (int h = kFirstFileHandle; h < kSysHandleCount; ++h) {
        if (hostFds[h] >= 0) ::close(hostFds[h]);
        hostFds[h] = -1;
        readAheads[h] = ReadAhead{};
        imageOfHandle[h].reset();
    }
    images.clear();
    for (bool& open : standardOpen) open = true;
}

}  // namespace flipr

#include "xav/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/files.h"
#include "xav/mark_check.h"

namespace flipr::xav {
namespace {

std::string systemError(const std::string& path, const char* what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

// --- The temporary files alive now ---------------------------------------
//
// A signal handler must find every temporary file without allocating or
// locking: the slots sit in chunks that are only ever added, each slot's
// name is published and taken back with one atomic exchange, so the handler
// and the writer never both own a name. A series may hold thousands.

static_assert(std::atomic<char*>::is_always_lock_free);

struct Slot {
    std::atomic<char*> path{nullptr};
    std::atomic<dev_t> device{0};
    std::atomic<ino_t> inode{0};
};

constexpr std::size_t kSlotsPerChunk = 128;

struct Chunk {
    Slot slots[kSlotsPerChunk];
    std::atomic<Chunk*> next{nullptr};
};

std::atomic<Chunk*> firstChunk{nullptr};

// The writer's side, which the handler never touches.
std::mutex registryLock;
std::vector<Chunk*> chunks;
std::vector<std::size_t> freeSlots;

Slot& slotAt(std::size_t index) { return chunks[index / kSlotsPerChunk]->slots[index % kSlotsPerChunk]; }

std::size_t holdTemporary(const std::string& path, dev_t device, ino_t inode) {
    std::lock_guard<std::mutex> lock(registryLock);
    if (freeSlots.empty()) {
        auto* chunk = new Chunk;
        if (chunks.empty()) firstChunk.store(chunk);
        else
            chunks.back()->next.store(chunk);
        for (std::size_t i = kSlotsPerChunk; i-- > 0;) freeSlots.push_back(chunks.size() * kSlotsPerChunk + i);
        chunks.push_back(chunk);
    }
    const std::size_t index = freeSlots.back();
    freeSlots.pop_back();
    Slot& slot = slotAt(index);
    slot.device.store(device);
    slot.inode.store(inode);
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    slot.path.store(copy);
    return index;
}

// The file was renamed or removed: the handler no longer looks for it.
void releaseTemporary(std::size_t index) {
    std::lock_guard<std::mutex> lock(registryLock);
    delete[] slotAt(index).path.exchange(nullptr);
    freeSlots.push_back(index);
}

// Only the file made under the name is removed, never one that took the
// name since.
void removeTemporaries() {
    for (Chunk* chunk = firstChunk.load(); chunk != nullptr; chunk = chunk->next.load())
        for (Slot& slot : chunk->slots) {
            const char* path = slot.path.exchange(nullptr);
            struct stat info {};
            if (path != nullptr && ::lstat(path, &info) == 0 && info.st_dev == slot.device.load() &&
                info.st_ino == slot.inode.load())
                ::unlink(path);
        }
}

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

void onInterrupt(int signal) {
    const int saved = errno;
    removeTemporaries();
    errno = saved;
    // The handler runs once: the signal, held while it runs, arrives again
    // with its default action when it returns.
    ::raise(signal);
}

void handleSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : kInterrupts) {
            struct sigaction previous {};
            // A signal the program was started with ignored stays ignored.
            if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = onInterrupt;
            sigemptyset(&action.sa_mask);
            for (const int other : kInterrupts) sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_RESETHAND;
            sigaction(signal, &action, nullptr);
        }
        // Past a file-size limit a write fails with EFBIG, reported as any
        // other failed write, instead of ending the program.
        ::signal(SIGXFSZ, SIG_IGN);
    });
}

// While alive, this thread takes no interrupt: a file is never made
// without being known to the handler.
class InterruptsHeld {
public:
    InterruptsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kInterrupts) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

// --- Where a file goes ------------------------------------------------------

// The path a name leads to through symbolic links, followed whether or not
// their last target exists, so that a dangling link makes its target.
bool finalTarget(const std::string& path, std::string& target, std::string& error) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        std::vector<char> text(PATH_MAX);
        const ssize_t n = ::readlink(target.c_str(), text.data(), text.size());
        if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
            if (n >= 0) errno = ENAMETOOLONG;
            error = systemError(path, "cannot write");
            return false;
        }
        std::string next(text.data(), static_cast<std::size_t>(n));
        // A relative link counts from the folder that holds it.
        const std::size_t slash = target.find_last_of('/');
        if (!next.empty() && next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        target = next;
    }
    errno = ELOOP;
    error = systemError(path, "cannot write");
    return false;
}

// Makes the folders that lead to `target` and are missing, noting each one
// made.
bool makeFolders(const std::string& path, const std::string& target, std::vector<std::string>& made,
                 std::string& error) {
    const std::size_t slash = target.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return true;
    struct stat info {};
    if (::stat(target.substr(0, slash).c_str(), &info) == 0) return true;
    for (std::size_t end = target.find('/', 1); end != std::string::npos && end <= slash;
         end = target.find('/', end + 1)) {
        const std::string folder = target.substr(0, end);
        if (::mkdir(folder.c_str(), 0777) == 0) made.push_back(folder);
        else if (errno != EEXIST) {
            error = path + ": cannot make the folder " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A device or a pipe has no name to put a file under: the bytes go into it.
bool writeInto(const std::string& path, const std::string& target, const std::vector<std::uint8_t>& bytes,
               std::string& error) {
    int fd;
    do fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 || !writeAll(fd, bytes)) {
        error = systemError(path, "cannot write");
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        error = systemError(path, "cannot write");
        return false;
    }
    return true;
}

mode_t currentUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

}  // namespace

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error,
                    const OutputOptions& options) {
    OutputSet set(options);
    return set.write(path, bytes, error) && set.commit(error);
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

OutputSet::OutputSet(const OutputOptions& options) : options_(options) {}

OutputSet::~OutputSet() {
    for (Pending& file : pending_) discard(file);
    for (std::size_t i = madeFolders_.size(); i-- > 0;) ::rmdir(madeFolders_[i].c_str());
}

void OutputSet::discard(Pending& file) {
    if (file.temporary.empty()) return;
    ::unlink(file.temporary.c_str());
    releaseTemporary(file.slot);
    file.temporary.clear();
}

bool OutputSet::write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    handleSignals();
    Pending file;
    file.path = path;
    if (!finalTarget(path, file.target, error)) return false;
    const std::string shown = file.target == path ? path : path + " (the link's target " + file.target + ")";
    struct stat existing {};
    if (::stat(file.target.c_str(), &existing) == 0) {
        // A folder of that name would only refuse the rename, after the work.
        if (S_ISDIR(existing.st_mode)) {
            errno = EISDIR;
            error = systemError(path, "cannot write");
            return false;
        }
        // A user's picture, or a disk, is never written over unasked.
        if ((S_ISREG(existing.st_mode) || S_ISBLK(existing.st_mode)) && !options_.force &&
            !fileCarriesOutputMark(file.target)) {
            error = shown + ": exists and was not written by xav; give --force to replace it (nothing was written)";
            return false;
        }
        if (!S_ISREG(existing.st_mode)) return writeInto(path, file.target, bytes, error);
        file.replaces = true;
    } else if (errno != ENOENT) {
        error = systemError(path, "cannot write");
        return false;
    } else if (!makeFolders(path, file.target, madeFolders_, error)) {
        return false;
    }

    // The temporary name sits in the same folder, so the rename cannot cross
    // file systems.
    std::string temporary = file.target + ".tmp-XXXXXX";
    int fd;
    {
        InterruptsHeld held;
        fd = mkstemp(temporary.data());
        struct stat made {};
        if (fd >= 0 && ::fstat(fd, &made) == 0) {
            file.slot = holdTemporary(temporary, made.st_dev, made.st_ino);
            file.temporary = temporary;
        } else if (fd >= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            fd = -1;
        }
    }
    if (fd < 0) {
        error = systemError(path, "cannot write");
        return false;
    }
    // mkstemp makes the file private; a new output gets the usual mode, a
    // replacement the mode, owner and group of the file it replaces (the
    // owner only where the process may give it away).
    if (file.replaces) {
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
            // Neither may be given away: the file stays the process's own.
        }
        ::fchmod(fd, existing.st_mode & 0777);
    } else {
        ::fchmod(fd, 0666 & ~currentUmask());
    }
    const bool written = writeAll(fd, bytes);
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        if (!written) errno = writeError;
        error = systemError(path, "cannot write");
        discard(file);
        return false;
    }
    pending_.push_back(std::move(file));
    return true;
}

bool OutputSet::commit(std::string& error) {
    // What replaces a file reaches the disk before the rename can: after a
    // power cut the name holds the old contents or the whole new ones. All
    // are flushed first, so the disk settles once for the set.
    for (const Pending& file : pending_) {
        if (!file.replaces) continue;
        const int fd = ::open(file.temporary.c_str(), O_WRONLY | O_CLOEXEC);
        const bool flushed = fd >= 0 && ::fdatasync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!flushed) {
            error = systemError(file.path, "cannot write");
            return false;
        }
    }
    for (Pending& file : pending_) {
        if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
            error = systemError(file.path, "cannot write");
            return false;
        }
        releaseTemporary(file.slot);
        file.temporary.clear();
    }
    pending_.clear();
    madeFolders_.clear();
    return true;
}

}  // namespace flipr::xav

// The modelled system's handle-based file services, on POSIX.
//
// Handles 0-4 are the standard handles (0 input, 1 output, 2 error output,
// 3 auxiliary, 4 printer); files the program opens get the lowest free handle
// from 5 up. Names follow the modelled file system: when a name does not
// exist as written, the one entry of its directory that matches it without
// regard to case is used; a backslash separates directories like "/".
//
// Every call returns a value >= 0 on success or the negated error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_locks.h"
#include "platform/types.h"

namespace flipr {

// Error codes as the modelled system numbers them.
constexpr std::uint16_t kSysErrorInvalidFunction = 1;
constexpr std::uint16_t kSysErrorFileNotFound = 2;
constexpr std::uint16_t kSysErrorPathNotFound = 3;
constexpr std::uint16_t kSysErrorTooManyOpen = 4;
constexpr std::uint16_t kSysErrorAccessDenied = 5;
constexpr std::uint16_t kSysErrorInvalidHandle = 6;
constexpr std::uint16_t kSysErrorNoMoreFiles = 18;
// A seek whose resulting position would lie before the start of the file.
constexpr std::uint16_t kSysErrorSeek = 25;
constexpr std::uint16_t kSysErrorWriteFault = 29;
constexpr std::uint16_t kSysErrorReadFault = 30;
constexpr std::uint16_t kSysErrorFileExists = 80;

// The lowest handle a file the program opens gets; below it are the
// standard handles.
constexpr int kFirstFileHandle = 5;
// Highest handle number + 1 that the services hand out.
constexpr int kSysHandleCount = 20;

enum class SysAccess { Read = 0, Write = 1, ReadWrite = 2 };

// Creates an ordinary file, or empties an existing one; opened for reading
// and writing. Returns the handle or -error.
int sysCreate(const char* name);
// Opens an existing file. Returns the handle or -error.
int sysOpen(const char* name, SysAccess access);
// Returns 0 or -error.
int sysClose(FileHandle handle);
// Up to 65,535 bytes per request. Returns the count transferred or -error.
std::int32_t sysRead(FileHandle handle, void* buffer, std::uint16_t count);
std::int32_t sysWrite(FileHandle handle, const void* buffer, std::uint16_t count);
// Several consecutive writes of a file handle (5 and up) as one host
// request: the bytes the host took (fewer when the disk filled or the host
// failed after taking some), or -error when it took none.
std::int64_t sysWriteGathered(FileHandle handle, const void* buffer, std::uint32_t count);
// The bytes of the file a handle reads, where the file services hold them
// (a guarded file this run wrote, see sysTrustGuardedNames): `data` is null
// otherwise. They stay as they are, and readable `kSysHeldSlack` bytes past
// `length`, for as long as `owner` is kept, whatever happens to the file.
constexpr std::size_t kSysHeldSlack = 64;
struct SysHeldBytes {
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};
SysHeldBytes sysHeldBytes(FileHandle handle);
// Returns the new position (counted from the start) or -error; an origin
// other than the three is refused (kSysErrorInvalidFunction).
std::int64_t sysSeek(FileHandle handle, std::int32_t offset, SeekOrigin origin);
// Returns 0 or -error.
int sysDelete(const char* name);
// Refuses (kSysErrorAccessDenied) when a file of the new name exists.
int sysRename(const char* oldName, const char* newName);

// --- Host safeguards beyond the modelled services ---------------------------

// Names whose files the run keeps to itself: they are never opened or
// created through a symbolic link (the call fails instead), a create never
// writes through a file of that name that has other names too (hard links:
// the name is made anew), and a file the run creates under such a name is
// removed should the run fail (see run_files.h). Deleting and renaming keep
// track of it.
void sysGuardName(const char* name);
// Called once the run holds the directory's lock: from now on, while no
// entry of the current directory differs from a guarded name only in
// letter case (looked at now), a guarded name given as it is written is its
// own entry, and only this run makes, changes or removes it. Creating,
// deleting and renaming such a name then goes straight to the host by that
// name, and looks any further only when the host refuses.
void sysTrustGuardedNames();

// An advisory lock on the current directory for the rest of the run, held by
// one process at a time; it adds no file to the directory (file_locks.h).
FolderLock sysLockWorkingDirectory();

// The file a name stands for, through any symbolic link.
struct SysFileIdentity {
    bool exists = false;
    bool regular = false;
    bool symbolicLink = false;  // the name itself is one
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
SysFileIdentity sysIdentify(const char* name);

// Whether two names lead to the same directory entry (the same directory
// and, without regard to case, the same last component), whether or not the
// file exists yet. A symbolic link stands for the entry it leads to, found
// the same way whether or not its target exists.
bool sysSameEntry(const char* a, const char* b);

// Starts a file that is to replace the one `name` stands for (the final
// target of a symbolic link, existing or not): a new file, created
// exclusively in the same directory under a temporary name, with the
// permission bits of the file it replaces and, where the process may set
// them, its owner and group. Refused like a create when the existing file
// cannot be written. The temporary file is locked for the rest of the run
// and removed should the run fail; temporary files of runs that are gone
// are removed from the directory first. Returns the handle or -error; one
// replacement at a time.
int sysCreateReplacement(const char* name);
// Once the replacement's handle is closed: gives it the name of the file it
// replaces. A file that replaces another is flushed to the disk first, so
// that the name never leads to a file whose data is not there yet. Returns
// 0 or -error.
int sysCommitReplacement();

// Whether the handle's file has positions that a seek can go back to.
bool sysSeekable(FileHandle handle);

// Closes every handle from 5 up that the services still hold open and forgets
// them; for a fresh start of the program in tests.
void resetFileServices();

}  // namespace flipr

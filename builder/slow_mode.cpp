#include "builder/slow_mode.h"

#include "platform/dirsearch.h"
#include "platform/files.h"
#include "runtime/fatal.h"
#include "runtime/file_layer.h"
#include "runtime/text.h"

namespace flipr {

const char kOlderTempName[] = "pic1.tmp";
const char kNewerTempName[] = "pic2.tmp";

bool spillPicture(const char* name, const Picture& picture) {
    const std::uint32_t total = (std::uint32_t{picture.lastPlane} + 1) * picture.planeParagraphs * 16;
    // Paragraph 0 is no block: writing "from" it would put foreign bytes in
    // the file that the frame would then be built from.
    if (total != 0 && picture.pixels == 0) return false;
    const FileHandle handle = openFile(name, "wb");
    if (handle == 0) return false;
    bool written = writeFarBlock(handle, picture.pixels, total);
    // A close that fails may have lost buffered bytes in the host system.
    if (closeFile(handle) != 0) written = false;
    return written;
}

bool openSpilledPair(SpilledFile& older, SpilledFile& newer) {
    older = SpilledFile{};
    newer = SpilledFile{};
    older.handle = openFile(kOlderTempName, "rb");
    if (older.handle != 0) newer.handle = openFile(kNewerTempName, "rb");
    if (older.handle != 0 && newer.handle != 0) return true;
    closeSpilledPair(older, newer);
    return false;
}

void closeSpilledPair(SpilledFile& older, SpilledFile& newer) {
    if (older.handle != 0) closeFile(older.handle);
    if (newer.handle != 0) closeFile(newer.handle);
    older = SpilledFile{};
    newer = SpilledFile{};
}

// The lock is on the directory rather than on the two files: the run
// deletes pic1.tmp and renames pic2.tmp to it every frame, so a lock held on
// a file would leave the name free in between, while the directory stays.
namespace {

constexpr const char* kElsewhere = "; run /s from another directory";

void lockDirectory() {
    switch (sysLockWorkingDirectory()) {
        case FolderLock::Held: return;
        case FolderLock::Busy:
            exitRefusingRun({"Another run is using ", kOlderTempName, " in this directory; wait for it to finish"});
        case FolderLock::Unreadable: exitRefusingRun({"Cannot lock the folder for /s: it cannot be read", kElsewhere});
        case FolderLock::Unsupported: exitRefusingRun({"Cannot lock the folder for /s: it takes no locks", kElsewhere});
    }
}

// Whether the last component of a name is `temporary`, without regard to
// case.
bool endsAs(const char* name, const char* temporary) {
    const char* last = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') last = c + 1;
    }
    for (; *last != '\0' && toLowerChar(*last) == *temporary; ++last) ++temporary;
    return *last == '\0' && *temporary == '\0';
}

// Either temporary file written over a picture would destroy it, and the
// run would then read its own pixels back as that picture.
void refusePictureTemporaries(std::uint16_t count, PictureSelector selectPicture, const void* context) {
    const SysFileIdentity temporaries[] = {sysIdentify(kOlderTempName), sysIdentify(kNewerTempName)};
    for (std::uint16_t k = 0; k < count; ++k) {
        const char* name = selectPicture(context, k);
        const SysFileIdentity picture = sysIdentify(name);
        for (int t = 0; t < 2; ++t) {
            const char* temporary = t == 0 ? kOlderTempName : kNewerTempName;
            const SysFileIdentity& file = temporaries[t];
            const bool sameFile =
                picture.exists && file.exists && picture.device == file.device && picture.inode == file.inode;
            // Only a name that ends as the temporary file's, or a link, can
            // lead to its entry; the look at the directories is kept for them.
            const bool mayBeNamed = picture.symbolicLink || endsAs(name, temporary);
            if (sameFile || (mayBeNamed && sysSameEntry(name, temporary)))
                exitRefusingRun({temporary, " is the picture \"", name,
                                 "\" of this run; slow mode writes its temporary files there, so run /s from "
                                 "another directory"});
        }
    }
    sysUseFoundFile("", 0);
}

}  // namespace

void claimSlowModeFiles(std::uint16_t count, PictureSelector selectPicture, const void* context) {
    sysGuardName(kOlderTempName);
    sysGuardName(kNewerTempName);
    lockDirectory();
    for (const char* name : {kOlderTempName, kNewerTempName}) {
        if (sysIdentify(name).symbolicLink)
            exitRefusingRun({name, " is a symbolic link; slow mode writes its temporary files only as plain files"});
    }
    refusePictureTemporaries(count, selectPicture, context);
    sysTrustGuardedNames();
}

}  // namespace flipr

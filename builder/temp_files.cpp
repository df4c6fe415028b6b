// The lock is on the directory rather than on the two files: the run
// deletes pic1.tmp and renames pic2.tmp to it every frame, so a lock held on
// a file would leave the name free in between, while the directory stays.
#include "builder/temp_files.h"

#include "builder/slow_mode.h"
#include "platform/files.h"
#include "runtime/fatal.h"

namespace flipr {

void claimSlowModeFiles() {
    sysGuardName(kOlderTempName);
    sysGuardName(kNewerTempName);
    if (!sysLockWorkingDirectory())
        exitRefusingRun({"Another run is using ", kOlderTempName, " in this directory; wait for it to finish"});
    for (const char* name : {kOlderTempName, kNewerTempName}) {
        if (sysIdentify(name).symbolicLink)
            exitRefusingRun({name, " is a symbolic link; slow mode writes its temporary files only as plain files"});
    }
}

}  // namespace flipr

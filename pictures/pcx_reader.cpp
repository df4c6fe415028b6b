// Placeholder until the reader lands: such files are reported as invalid.
#include "pictures/readers.h"

namespace flipr {

Picture* readPcx(FileHandle) {
    loadError = kLoadInvalid;
    return nullptr;
}

}  // namespace flipr

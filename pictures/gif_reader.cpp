// Placeholder until the reader lands: such files are reported as invalid.
#include "pictures/readers.h"

namespace flipr {

Picture* readGif(FileHandle) {
    loadError = kLoadInvalid;
    return nullptr;
}

void resetGifReader() {}
}  // namespace flipr

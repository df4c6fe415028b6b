// Picture loading: the first bytes of a file pick its reader.
#include "pictures/readers.h"
#include "platform/little_endian.h"
#include "platform/types.h"
#include "runtime/fatal.h"
#include "runtime/file_layer.h"

namespace flipr {

std::uint16_t loadError = kLoadOk;

namespace {

constexpr std::uint16_t kSniffBytes = 3;
constexpr std::uint16_t kHeaderBytes = 12;

Picture* invalidFile() {
    loadError = kLoadInvalid;
    return nullptr;
}

}  // namespace

bool hasGifSignature(const std::uint8_t* b) { return b[0] == 'G' && b[1] == 'I' && b[2] == 'F'; }

// The magic word 0x1234 and a packed-variant marker where a clip has none.
bool hasPicSignature(const std::uint8_t* b) { return b[0] == 0x34 && b[1] == 0x12 && b[11] == 0xFF; }

// A screen dump loaded at a whole segment, offset 0.
bool hasBsaveSignature(const std::uint8_t* b) {
    return (b[0] == 0xFD || b[0] == 0xFE) && b[1] == 0 && b[3] == 0 && b[4] == 0;
}

// Manufacturer byte, version, run-length encoding and a bit depth.
bool hasPcxSignature(const std::uint8_t* b) {
    return b[0] == 0x0A && b[1] <= 16 && b[2] == 1 && b[3] >= 1 && b[3] <= 8;
}

void resetPictureReaders() {
    loadError = kLoadOk;
    resetGifReader();
}

bool readWord(FileHandle handle, std::uint16_t& value) {
    std::uint8_t bytes[2];
    if (readBytes(handle, bytes, 2) != 0) return false;
    value = wordAt(bytes);
    return true;
}

Picture* readPicture(FileHandle handle) {
    loadError = kLoadOk;
    std::uint8_t header[kHeaderBytes] = {};
    if (readSome(handle, header, kSniffBytes) != kSniffBytes) return invalidFile();
    seekFile(handle, -std::int32_t{kSniffBytes}, SeekOrigin::Current);
    if (hasGifSignature(header)) return readGif(handle);

    if (readSome(handle, header, kHeaderBytes) != kHeaderBytes) return invalidFile();
    using Reader = Picture* (*)(FileHandle);
    Reader reader = hasPicSignature(header)     ? readPic
                    : hasBsaveSignature(header) ? readBsave
                    : hasPcxSignature(header)   ? readPcx
                                                : nullptr;
    if (reader == nullptr) return readClip(handle, header);
    seekFile(handle, -std::int32_t{kHeaderBytes}, SeekOrigin::Current);
    return reader(handle);
}

Picture* openPicture(const char* name) {
    const FileHandle handle = openFile(name, "rb");
    Picture* picture = nullptr;
    if (handle == 0) {
        loadError = kLoadInvalid;
    } else {
        picture = readPicture(handle);
    }
    if (picture == nullptr) {
        if (loadError == kLoadNoMemory) exitNoMemoryForPicture(name);
        exitInvalidPicture(name);
    }
    closeFile(handle);
    return picture;
}

}  // namespace flipr

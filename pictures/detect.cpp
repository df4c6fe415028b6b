// Picture loading: the first bytes of a file pick its reader (their tests:
// model/signatures.h).
#include "model/signatures.h"
#include "pictures/readers.h"
#include "platform/little_endian.h"
#include "platform/types.h"
#include "runtime/fatal.h"
#include "runtime/file_layer.h"
#include "runtime/runtime_start.h"

namespace flipr {

std::uint16_t loadError = kLoadOk;

namespace {

using model::PictureFormat;

constexpr std::uint16_t kSniffBytes = model::kGifSignatureBytes;
constexpr std::uint16_t kHeaderBytes = model::kSignatureBytes;

// Fewer bytes than the format tests need.
Picture* invalidFile() { return refuse(LoadReason::CutHeader); }

}  // namespace

bool startReaders(unsigned memoryTop) {
    if (!startRuntime(memoryTop)) return false;
    loadError = kLoadOk;
    loadReason = LoadReason::None;
    resetGifReader();
    return true;
}

bool readWord(FileHandle handle, std::uint16_t& value) {
    std::uint8_t bytes[2];
    if (readBytes(handle, bytes, 2) != 0) return false;
    value = wordAt(bytes);
    return true;
}

Picture* readPicture(FileHandle handle) {
    loadError = kLoadOk;
    loadReason = LoadReason::None;
    std::uint8_t header[kHeaderBytes] = {};
    if (readSome(handle, header, kSniffBytes) != kSniffBytes) return invalidFile();
    seekFile(handle, -std::int32_t{kSniffBytes}, SeekOrigin::Current);
    if (model::detectFormat(header, kSniffBytes) == PictureFormat::Gif) return readGif(handle);

    if (readSome(handle, header, kHeaderBytes) != kHeaderBytes) return invalidFile();
    const PictureFormat format = model::detectFormat(header, kHeaderBytes);
    if (format == PictureFormat::Clip) return readClip(handle, header);
    seekFile(handle, -std::int32_t{kHeaderBytes}, SeekOrigin::Current);
    switch (format) {
        case PictureFormat::Pic: return readPic(handle);
        case PictureFormat::Bsave: return readBsave(handle);
        case PictureFormat::Pcx: return readPcx(handle);
        default: return invalidFile();  // a GIF or a short file went the ways above
    }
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

#include "runtime/file_layer.h"

#include <algorithm>
#include <iterator>

#include "platform/files.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/text.h"

namespace flipr {

std::uint16_t fileError = 0;
std::uint8_t handleModes[kHandleTableSize] = {kHandleText, kHandleText, kHandleText, kHandleBinary, kHandleBinary};

namespace {

// Code left in fileError after a near transfer or a close on a handle that
// is not open.
constexpr std::uint16_t kNotOpenError = kSysErrorInvalidHandle;

constexpr std::uint16_t kDisplayPieceBytes = 1024;
constexpr std::uint16_t kZeroBufferBytes = 512;

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;

bool nearHandleOpen(FileHandle handle) { return handle < kHandleTableSize && handleModes[handle] != kHandleClosed; }

std::uint16_t farCountThatFits(FarAddress address, std::uint16_t count) {
    return bytesInMemory(linearOf(address), count);
}

// A checked transfer that ran out of memory: a short transfer, reported
// like one (1, with the code cleared).
int shortOutsideMemory() {
    fileError = 0;
    return 1;
}

// Result of a system call: the value, or -1 with the code in fileError.
std::int32_t settle(std::int64_t result) {
    if (result < 0) {
        fileError = static_cast<std::uint16_t>(-result);
        return -1;
    }
    fileError = 0;
    return static_cast<std::int32_t>(result);
}

bool inDisplayMemory(FarAddress address) { return address.paragraph >= kDisplayMemory; }

}  // namespace

void resetFileLayer() {
    resetFileServices();
    std::fill(std::begin(handleModes), std::end(handleModes), kHandleClosed);
    handleModes[0] = kHandleText;
    handleModes[kStandardOutput] = kHandleText;
    handleModes[2] = kHandleText;
    handleModes[3] = kHandleBinary;
    handleModes[4] = kHandleBinary;
    fileError = 0;
}

FileHandle openFile(const char* name, const char* mode) {
    enum class Kind { None, Read, Write, Append } kind = Kind::None;
    bool readAccess = false;
    bool writeAccess = false;
    bool binary = false;
    for (const char* p = mode; *p != '\0'; ++p) {
        switch (toLowerChar(*p)) {
            case 'r':
                if (kind == Kind::None) kind = Kind::Read;
                readAccess = true;
                break;
            case 'w':
                if (kind == Kind::None) kind = Kind::Write;
                writeAccess = true;
                break;
            case 'a':
                if (kind == Kind::None) kind = Kind::Append;
                writeAccess = true;
                break;
            case 'b': binary = true; break;
            default: return 0;
        }
    }
    if (kind == Kind::None) return 0;

    SysAccess access = readAccess && writeAccess ? SysAccess::ReadWrite
                       : writeAccess             ? SysAccess::Write
                                                 : SysAccess::Read;
    int result;
    switch (kind) {
        case Kind::Write: result = sysCreate(name); break;
        case Kind::Read: result = sysOpen(name, access); break;
        default:
            result = sysOpen(name, access);
            if (result < 0) result = sysCreate(name);
            break;
    }
    if (result < 0) {
        fileError = static_cast<std::uint16_t>(-result);
        return 0;
    }
    fileError = 0;
    auto handle = static_cast<FileHandle>(result);
    if (handle < kHandleTableSize) handleModes[handle] = binary ? kHandleBinary : kHandleText;
    if (kind == Kind::Append) seekFile(handle, 0, SeekOrigin::End);
    return handle;
}

int closeFile(FileHandle handle) {
    if (!nearHandleOpen(handle)) {
        fileError = kNotOpenError;
        return -1;
    }
    handleModes[handle] = kHandleClosed;
    return settle(sysClose(handle)) < 0 ? -1 : 0;
}

std::int32_t readSome(FileHandle handle, void* buffer, std::uint16_t count) {
    if (!nearHandleOpen(handle)) {
        fileError = kNotOpenError;
        return -1;
    }
    if (count == 0) {
        fileError = 0;
        return 0;
    }
    if (handleModes[handle] == kHandleBinary) return settle(sysRead(handle, buffer, count));

    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t kept = 0;
    while (kept < count) {
        std::uint8_t byte = 0;
        if (sysRead(handle, &byte, 1) != 1) break;
        if (byte == kCtrlZ) break;
        if (byte == kCarriageReturn) continue;
        out[kept++] = byte;
    }
    return kept;
}

std::int32_t writeSome(FileHandle handle, const void* buffer, std::uint16_t count) {
    if (!nearHandleOpen(handle)) {
        fileError = kNotOpenError;
        return -1;
    }
    if (count == 0) {
        fileError = 0;
        return 0;
    }
    if (handleModes[handle] == kHandleBinary) return settle(sysWrite(handle, buffer, count));

    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int32_t written = 0;
    while (written < count) {
        if (in[written] == kLineFeed && sysWrite(handle, &kCarriageReturn, 1) != 1) break;
        if (sysWrite(handle, in + written, 1) != 1) break;
        ++written;
    }
    return written;
}

std::int32_t readSomeFar(FileHandle handle, FarAddress address, std::uint16_t count) {
    if (count == 0) {
        fileError = 0;
        return 0;
    }
    return settle(sysRead(handle, farBytes(address), farCountThatFits(address, count)));
}

std::int32_t writeSomeFar(FileHandle handle, FarAddress address, std::uint16_t count) {
    if (count == 0) {
        fileError = 0;
        return 0;
    }
    return settle(sysWrite(handle, farBytes(address), farCountThatFits(address, count)));
}

int readBytes(FileHandle handle, void* buffer, std::uint16_t count) {
    std::int32_t n = readSome(handle, buffer, count);
    int failed = takeFileFailure();
    return (failed != 0 || n != count) ? 1 : 0;
}

int writeBytes(FileHandle handle, const void* buffer, std::uint16_t count) {
    std::int32_t n = writeSome(handle, buffer, count);
    if (n != count) fileError = kShortTransfer;
    return takeFileFailure();
}

int readFar(FileHandle handle, FarAddress address, std::uint16_t count) {
    if (count == 0) {
        fileError = 0;
        return 0;
    }
    if (!inDisplayMemory(address)) {
        std::int32_t n = readSomeFar(handle, address, count);
        int failed = takeFileFailure();
        return (failed != 0 || n != count) ? 1 : 0;
    }
    std::uint8_t piece[kDisplayPieceBytes];
    // Counted linearly so that the address never wraps inside its segment.
    std::uint32_t linear = linearOf(address);
    while (count > 0) {
        std::uint16_t size = count > kDisplayPieceBytes ? kDisplayPieceBytes : count;
        // A piece beyond the machine's memory cannot be stored: short.
        if (bytesInMemory(linear, size) != size) return shortOutsideMemory();
        if (readBytes(handle, piece, size) != 0) return 1;
        nearToLinear(linear, piece, size);
        linear += kDisplayPieceBytes;
        count = static_cast<std::uint16_t>(count - size);
    }
    return 0;
}

int writeFar(FileHandle handle, FarAddress address, std::uint16_t count) {
    if (count == 0) {
        fileError = 0;
        return 0;
    }
    if (!inDisplayMemory(address)) {
        std::int32_t n = writeSomeFar(handle, address, count);
        if (n != count) fileError = kShortTransfer;
        return takeFileFailure();
    }
    std::uint8_t piece[kDisplayPieceBytes];
    std::uint32_t linear = linearOf(address);
    while (count > 0) {
        std::uint16_t size = count > kDisplayPieceBytes ? kDisplayPieceBytes : count;
        if (bytesInMemory(linear, size) != size) return shortOutsideMemory();
        linearToNear(linear, piece, size);
        if (writeBytes(handle, piece, size) != 0) return 1;
        linear += kDisplayPieceBytes;
        count = static_cast<std::uint16_t>(count - size);
    }
    return 0;
}

bool writeFarBlock(FileHandle handle, Paragraph block, std::uint32_t length) {
    constexpr auto kPieceParagraphs = static_cast<Paragraph>(kFarPieceBytes / 16);
    // Pieces that all lie in ordinary memory and each go whole to the system
    // go to the host in one request. Where it takes fewer bytes, the host has
    // refused the piece it stopped in, or the one after the last it took, as
    // it would have refused that piece on its own: the block fails there
    // with the file as far as it was written, as a short piece leaves it.
    const std::uint32_t lastPiece = length == 0 ? 0 : (length - 1) / kFarPieceBytes;
    if (length > kFarPieceBytes && handle >= kFirstFileHandle &&
        std::uint32_t{block} + lastPiece * kPieceParagraphs < kDisplayMemory &&
        bytesInMemory(std::uint32_t{block} * 16 + lastPiece * kFarPieceBytes, kFarPieceBytes) >=
            length - lastPiece * kFarPieceBytes) {
        const bool whole = sysWriteGathered(handle, farBytes(block), length) == length;
        // A short piece leaves the code cleared, whatever the host said.
        fileError = 0;
        return whole;
    }
    Paragraph piece = block;
    for (; length > 0; piece = static_cast<Paragraph>(piece + kPieceParagraphs)) {
        const auto count = static_cast<std::uint16_t>(length > kFarPieceBytes ? kFarPieceBytes : length);
        if (writeFar(handle, FarAddress{piece, 0}, count) != 0) return false;
        length -= count;
    }
    return true;
}

std::int32_t seekFile(FileHandle handle, std::int32_t offset, SeekOrigin origin) {
    return settle(sysSeek(handle, offset, origin));
}

int deleteFile(const char* name) { return settle(sysDelete(name)) < 0 ? -1 : 0; }

int renameFile(const char* oldName, const char* newName) { return settle(sysRename(oldName, newName)) < 0 ? -1 : 0; }

void closeAllFiles() {
    for (FileHandle handle = kFirstFileHandle; handle < kHandleTableSize; ++handle) {
        if (handleModes[handle] == kHandleClosed) continue;
        handleModes[handle] = kHandleClosed;
        sysClose(handle);
    }
}

int takeFileFailure() {
    std::uint16_t code = fileError;
    fileError = 0;
    return (code != 0 && code != kSysErrorNoMoreFiles) ? 1 : 0;
}

void writeZeros(FileHandle handle, std::uint32_t count) {
    std::uint8_t zeros[kZeroBufferBytes] = {};
    while (count > kZeroBufferBytes) {
        writeSome(handle, zeros, kZeroBufferBytes);
        count -= kZeroBufferBytes;
    }
    if (count > 0) writeSome(handle, zeros, static_cast<std::uint16_t>(count));
}

}  // namespace flipr

// The file access layer: opening by name with a mode text, near and far
// transfers (checked and unchecked), seeks, delete and rename, a table of
// handle modes and one program-wide error code. Nothing is buffered.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

constexpr std::uint8_t kHandleClosed = 0;
constexpr std::uint8_t kHandleBinary = 1;
constexpr std::uint8_t kHandleText = 2;
constexpr int kHandleTableSize = 32;
constexpr std::uint16_t kShortTransfer = 0x1C;

extern std::uint16_t fileError;
extern std::uint8_t handleModes[kHandleTableSize];

// Puts the table and the error code into their start state.
void resetFileLayer();

FileHandle openFile(const char* name, const char* mode);
int closeFile(FileHandle handle);
std::int32_t readSome(FileHandle handle, void* buffer, std::uint16_t count);
std::int32_t writeSome(FileHandle handle, const void* buffer, std::uint16_t count);
std::int32_t readSomeFar(FileHandle handle, FarAddress address, std::uint16_t count);
std::int32_t writeSomeFar(FileHandle handle, FarAddress address, std::uint16_t count);
int readBytes(FileHandle handle, void* buffer, std::uint16_t count);
int writeBytes(FileHandle handle, const void* buffer, std::uint16_t count);
int readFar(FileHandle handle, FarAddress address, std::uint16_t count);
int writeFar(FileHandle handle, FarAddress address, std::uint16_t count);
std::int32_t seekFile(FileHandle handle, std::int32_t offset, SeekOrigin origin);
int deleteFile(const char* name);
int renameFile(const char* oldName, const char* newName);
void closeAllFiles();
int fileFailed();
void writeZeros(FileHandle handle, std::uint32_t count);

// The one write routine that all output reaches (set once, never changed).
extern std::int32_t (*const writeRoutine)(FileHandle, const void*, std::uint16_t);

}  // namespace flipr

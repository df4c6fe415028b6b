// The file access layer: opening by name with a mode text, near and far
// transfers (checked and unchecked), seeks, delete and rename, a table of
// handle modes and one program-wide error code.
//
// The layer itself keeps no buffers: every call goes straight to the file
// services. Below it the platform reads ahead up to 64 KiB for each file
// opened for reading only, and collects standard output a line at a time,
// so that readers asking for a few bytes, and texts printed a field at a
// time, do not each cost a host system call. Both are invisible above: any
// change to a file drops every read-ahead, both ways to standard output share
// the one line buffer, and it is passed on before the program ends.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace flipr {

constexpr std::uint8_t kHandleClosed = 0;
constexpr std::uint8_t kHandleBinary = 1;
constexpr std::uint8_t kHandleText = 2;
constexpr int kHandleTableSize = 32;
constexpr FileHandle kStandardOutput = 1;
constexpr std::uint16_t kShortTransfer = 0x1C;

extern std::uint16_t fileError;
extern std::uint8_t handleModes[kHandleTableSize];

// Puts the table and the error code into their start state.
void resetFileLayer();

// The mode text's first "r", "w" or "a" decides: open, create (or empty), or
// open or create and then seek to the end; a "b" anywhere makes the handle
// binary, and "r" together with "w" or "a" asks for reading and writing.
// Returns the handle, or 0: for a mode text with any other letter or none of
// "r", "w", "a", or with the services' code in fileError when they refuse.
FileHandle openFile(const char* name, const char* mode);

// 0 on success, -1 on failure with the code in fileError.
int closeFile(FileHandle handle);
int deleteFile(const char* name);
int renameFile(const char* oldName, const char* newName);

// The new position, or -1 with the code in fileError.
std::int32_t seekFile(FileHandle handle, std::int32_t offset, SeekOrigin origin);

// Unchecked transfers: the count of bytes moved (which may be short), or -1
// with the code in fileError. Near transfers on a text-mode handle drop
// carriage returns and stop at Ctrl-Z when reading, and put a carriage
// return before every line feed when writing.
std::int32_t readSome(FileHandle handle, void* buffer, std::uint16_t count);
std::int32_t writeSome(FileHandle handle, const void* buffer, std::uint16_t count);
std::int32_t readSomeFar(FileHandle handle, FarAddress address, std::uint16_t count);
std::int32_t writeSomeFar(FileHandle handle, FarAddress address, std::uint16_t count);

// Checked transfers: 0 when exactly `count` bytes moved, 1 otherwise;
// fileError is cleared either way.
int readBytes(FileHandle handle, void* buffer, std::uint16_t count);
int writeBytes(FileHandle handle, const void* buffer, std::uint16_t count);
int readFar(FileHandle handle, FarAddress address, std::uint16_t count);
int writeFar(FileHandle handle, FarAddress address, std::uint16_t count);

// A whole far block, `length` bytes from its first paragraph, in checked
// transfers of at most kFarPieceBytes: a piece fits the 16-bit count of one
// transfer, and stepping by whole paragraphs keeps the offset at 0. True
// when every piece went out in full; the first that does not ends the
// writing. Nothing is written for a length of 0.
constexpr std::uint32_t kFarPieceBytes = 0x8000;
bool writeFarBlock(FileHandle handle, Paragraph block, std::uint32_t length);

// 1 when fileError holds a failure (any code but 0 and "no more files"),
// else 0; clears fileError either way.
int takeFileFailure();

// Writes `count` zero bytes; reports nothing (callers check the position).
void writeZeros(FileHandle handle, std::uint32_t count);

// Closes every file the program opened (handles 5 up); the exit path.
void closeAllFiles();

}  // namespace flipr

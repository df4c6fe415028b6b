// Picture loading: format detection and the reader of every format.
//
// Reader contract: each reader is called with a handle opened "rb" and
// positioned at the first byte of the file; it never closes the file and
// returns either a complete picture or null with loadError set and every
// block it took released.
#pragma once

#include <cstdint>

#include "pictures/picture.h"
#include "platform/types.h"

namespace flipr {

constexpr std::uint16_t kLoadOk = 0;
constexpr std::uint16_t kLoadInvalid = 1;
constexpr std::uint16_t kLoadNoMemory = 3;
constexpr std::uint16_t kLoadNoScreenBuffer = 4;

extern std::uint16_t loadError;

// Opens, reads and closes a picture file; on failure reports it and ends the
// program with code 1.
Picture* openPicture(const char* name);
Picture* readPicture(FileHandle handle);

// The first bytes by which the loader tells the formats apart, tried in
// this order (a file that is none of them is read as a clip). Each looks at
// the first 3 (GIF), 12 (PIC), 5 (BSAVE) or 4 (PCX) bytes, which the caller
// must hold.
bool hasGifSignature(const std::uint8_t* first);
bool hasPicSignature(const std::uint8_t* first);
bool hasBsaveSignature(const std::uint8_t* first);
bool hasPcxSignature(const std::uint8_t* first);

// Reads a little-endian word; false when the file has no two more bytes.
bool readWord(FileHandle handle, std::uint16_t& value);

Picture* readClip(FileHandle handle, const std::uint8_t header[12]);
Picture* readPic(FileHandle handle);
Picture* readPcx(FileHandle handle);
Picture* readBsave(FileHandle handle);
Picture* readGif(FileHandle handle);

// Puts the GIF reader's palette offset back to 0 (called by
// resetPictureReaders).
void resetGifReader();

// Puts the readers' program-wide state (loadError, the GIF palette offset)
// into its start state.
void resetPictureReaders();

}  // namespace flipr

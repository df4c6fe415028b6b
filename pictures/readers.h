// Picture loading: format detection and the reader of every format.
//
// Reader contract: each reader is called with a handle opened "rb" and
// positioned at the first byte of the file; it never closes the file and
// returns either a complete picture or null with loadError set and every
// block it took released.
#pragma once

#include <cstdint>

#include "pictures/picture.h"
#include "platform/machine.h"
#include "platform/types.h"

namespace flipr {

constexpr std::uint16_t kLoadOk = 0;
constexpr std::uint16_t kLoadInvalid = 1;
constexpr std::uint16_t kLoadNoMemory = 3;
constexpr std::uint16_t kLoadNoScreenBuffer = 4;

extern std::uint16_t loadError;

// Why a reader refused a file, kept beside loadError (which alone decides
// what flipr prints): `xav pictures` and `xav check` name it, and the fuzz
// files' table holds every file to it, so a reader that starts refusing a
// file for another reason fails a test.
enum class LoadReason : std::uint8_t {
    None,
    // Any format.
    CutHeader,
    BadSignature,
    ZeroBitsPerPixel,
    BitsPerPixel,
    TooLarge,
    CutImageData,
    // GIF.
    CutColourTable,
    CutExtension,
    NoImage,
    EmptyImage,
    ImageLargerThanPlane,
    MinCodeSize,
    TableCodeAfterClear,
    CodeAboveNextFree,
    ImageDataEndsEarly,
    NoMemoryForWorkArea,
    // PCX.
    Limits,
    LineBelowRow,
    LineTooLong,
    CutPalette,
    // PIC, BSAVE and clip: packed data.
    CutExtraInformation,
    NoMemoryForPalette,
    TooFewBlocks,
    TooManyBlocks,
    CutBlock,
    BlockLength,
    BlockPastBuffer,
    DamagedBlock,
    BlockShort,
    NoMemoryForBlock,
    // BSAVE.
    EmptyScreen,
    NoMemoryForScreen,
    ScreenSize,
    // Clip.
    ClipSize,
    PackedDataShort,
};

extern LoadReason loadReason;

// "code-above-next-free" and "code above the next free entry".
const char* reasonCode(LoadReason reason);
const char* reasonText(LoadReason reason);

// The one way a reader refuses a file: sets loadReason and loadError (no
// memory, no screen buffer, or an invalid file, as the reason says) and
// gives null.
Picture* refuse(LoadReason reason);

// What a reader holds while it reads, given back on the way out: fail()
// releases it all (buffers, last taken first, then the picture, then a
// palette not yet in the picture) and refuses the file; done() releases the
// buffers and hands over the picture.
struct ReaderHold {
    Picture* picture = nullptr;
    NearPtr palette = 0;
    Paragraph buffers[2] = {0, 0};

    Picture* fail(LoadReason reason);
    Picture* done();
};

// Opens, reads and closes a picture file; on failure reports it and ends the
// program with code 1.
Picture* openPicture(const char* name);
Picture* readPicture(FileHandle handle);

// Reads a little-endian word; false when the file has no two more bytes.
bool readWord(FileHandle handle, std::uint16_t& value);

Picture* readClip(FileHandle handle, const std::uint8_t header[12]);
Picture* readPic(FileHandle handle);
Picture* readPcx(FileHandle handle);
Picture* readBsave(FileHandle handle);
Picture* readGif(FileHandle handle);

// Puts the GIF reader's palette offset back to 0 (called by startReaders).
void resetGifReader();

// The machine and everything below the readers (startRuntime), then the
// readers' program-wide state (loadError, loadReason, the GIF palette
// offset), into their start state; false as startRuntime.
bool startReaders(unsigned memoryTop = kDisplayMemory);

}  // namespace flipr

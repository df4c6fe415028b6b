// The build driver: options, names, the picture list, the XAV file's header
// and directory, and one frame per consecutive pair of pictures.
#include "builder/driver.h"

#include <cstdint>
#include <cstring>

#include "arguments/expansion.h"
#include "builder/change_rect.h"
#include "builder/delta_encoder.h"
#include "builder/options.h"
#include "builder/output_file.h"
#include "builder/row_source.h"
#include "builder/slow_mode.h"
#include "builder/temp_files.h"
#include "builder/xav_format.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/dirsearch.h"
#include "platform/machine.h"
#include "runtime/console_out.h"
#include "runtime/fatal.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "runtime/text.h"

namespace flipr {
namespace {

// The near record that ties a run's output together. Its first four bytes
// are the file header exactly as written.
struct HeaderRecord {
    XavHeader header;
    Paragraph encodeBuffer;  // far block of the frame being written, 0 when none
    NearPtr directory;       // frameCount FrameEntry records
    std::uint8_t unused[8];
};
static_assert(sizeof(HeaderRecord) == 16);

// 63 characters and the terminator.
constexpr std::uint16_t kNameBytes = 64;

// A frame's encoded bytes go to the file in pieces that fit one transfer;
// stepping the far address by whole paragraphs keeps its offset at 0.
constexpr std::uint32_t kPieceBytes = 0x8000;
constexpr std::uint16_t kPieceParagraphs = 0x800;

std::int32_t sectorBytes = 0;
std::uint16_t skipAlternate = 0;

char xavName[kNameBytes];
char prevName[kNameBytes];
char curName[kNameBytes];

NearPtr headerRecord = 0;

HeaderRecord& record() { return *nearRecord<HeaderRecord>(headerRecord); }

[[noreturn]] void usage() { exitWithUsage(); }

// The header record with everything it names: the directory, the encode
// buffer and the record itself.
void releaseHeaderRecord() {
    if (headerRecord == 0) return;
    nearRelease(record().directory);
    farRelease(record().encodeBuffer);
    nearRelease(headerRecord);
}

[[noreturn]] void writeFailure() {
    releaseHeaderRecord();
    exitWriteError();
}

// The same report openPicture gives for a file it cannot use.
[[noreturn]] void invalidPicture(const char* name, bool appendExtension) {
    exitInvalidPicture(name, appendExtension ? ".pic" : "");
}

const char* argument(NearPtr argv, std::uint16_t index) {
    NearPtr text = 0;
    std::memcpy(&text, nearBytes(static_cast<NearPtr>(argv + 2 * index)), sizeof text);
    return nearText(text);
}

bool hasDot(const char* name) { return findChar(name, '.') != nullptr; }

// Length of a name once its default extension is appended.
std::uint32_t nameLength(const char* name) {
    return std::uint32_t{textLength(name)} + (hasDot(name) ? 0u : 4u);
}

void copyName(char* destination, const char* name, const char* extension) {
    copyText(destination, name);
    if (!hasDot(name)) appendText(destination, extension);
}

void putSpaces(int count) {
    for (int i = 0; i < count; ++i) putChar(' ');
}

// "left,top" followed by the blanks that make the digits and blanks six wide.
void putCorner(std::uint16_t x, std::uint16_t y) {
    int digits = printUnsigned(x);
    putChar(',');
    digits += printUnsigned(y);
    if (digits < 6) putSpaces(6 - digits);
}

void printProgressStart(const FrameEntry& entry) {
    putText(prevName);
    putText(" vs ");
    putText(curName);
    const int names = textLength(prevName) + textLength(curName) + 4;
    if (names < 28) putSpaces(28 - names);
    if (entry.width == 0) {
        putText("     pictures match     ");
        return;
    }
    putText(" from:");
    putCorner(entry.left, entry.top);
    putText(" to:");
    putCorner(static_cast<std::uint16_t>(entry.left + entry.width - 1),
              static_cast<std::uint16_t>(entry.top + entry.height - 1));
}

bool sameGeometry(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.lastPlane == b.lastPlane;
}


// Zero bytes for alignment. writeZeros reports nothing, so the file position
// afterwards tells whether every byte went out.
void writeAlignment(FileHandle file, std::uint32_t count, std::uint32_t expectedEnd) {
    if (count == 0) return;
    writeZeros(file, count);
    if (seekFile(file, 0, SeekOrigin::Current) != static_cast<std::int32_t>(expectedEnd)) writeFailure();
}

// The far block for one frame's encoded bytes; none for a matching pair.
Paragraph allocEncodeBuffer(const FrameEntry& entry, const XavHeader& header) {
    if (entry.width == 0 || entry.height == 0) return 0;
    const std::uint32_t bytes = encodeBufferBytes(entry, header.bitsPerPixel, header.lastPlane);
    const std::uint32_t paragraphs = (bytes + 15) / 16;
    // A count that does not fit 16 bits must not wrap into a smaller block.
    // The byte request refuses it with the allocator's overflow report,
    // naming the size the frame really needs.
    if (paragraphs > 0xFFFF) {
        farAllocBytesOrDie(bytes);
        exitProgram(1);
    }
    return farAllocOrDie(static_cast<std::uint16_t>(paragraphs));
}

// Writes the buffer in pieces of at most 0x8000 bytes.
void writeFrameBody(FileHandle file, Paragraph buffer, std::uint32_t length) {
    Paragraph piece = buffer;
    while (length > kPieceBytes) {
        if (writeFar(file, FarAddress{piece, 0}, static_cast<std::uint16_t>(kPieceBytes)) != 0) writeFailure();
        piece = static_cast<Paragraph>(piece + kPieceParagraphs);
        length -= kPieceBytes;
    }
    if (length != 0 && writeFar(file, FarAddress{piece, 0}, static_cast<std::uint16_t>(length)) != 0) writeFailure();
}

FrameEntry readEntry(std::uint16_t index) {
    FrameEntry entry{};
    std::memcpy(&entry, nearBytes(static_cast<NearPtr>(record().directory + sizeof(FrameEntry) * index)),
                sizeof entry);
    return entry;
}

void storeEntry(std::uint16_t index, const FrameEntry& entry) {
    std::memcpy(nearBytes(static_cast<NearPtr>(record().directory + sizeof(FrameEntry) * index)), &entry,
                sizeof entry);
}

}  // namespace

void resetBuilder() {
    slowMode = 0;
    xorMode = 0;
    sectorBytes = 0;
    skipAlternate = 0;
    xavName[0] = prevName[0] = curName[0] = '\0';
    headerRecord = 0;
}

void driverMain(std::uint16_t argc, NearPtr argv) {
    handleModes[1] = kHandleBinary;
    expandArguments(argc, argv);
    if (argc < 4) usage();

    std::uint16_t first = 1;
    for (; first < argc; ++first) {
        const char* option = argument(argv, first);
        if (option[0] != '/' && option[0] != '-') break;
        switch (toLowerChar(option[1])) {
        case 's': slowMode = 1; break;
        case 'x': xorMode = 1; break;
        case '2': skipAlternate = 1; break;
        case 'd':
            // The number starts after the letter and one separator; an option
            // that ends right after the letter has no number.
            sectorBytes = option[2] == '\0' ? 0 : std::int32_t{parseNumber(option + 3)} * 512;
            break;
        default: usage();
        }
    }
    // A negative sector count has no meaning as an alignment unit.
    if (sectorBytes < 0) usage();

    putLine("FLIPR 1.9b BETA - November 2, 1988");
    const std::uint16_t names = static_cast<std::uint16_t>(argc - first);
    if (names < 3) usage();

    // Pictures after the first; "/2" uses p1, p3, p5, ... of them.
    const std::uint16_t pictureCount = static_cast<std::uint16_t>(names - 1);
    const std::uint16_t frameCount =
        static_cast<std::uint16_t>(skipAlternate ? (pictureCount - 1) / 2 : pictureCount - 1);
    auto pictureEntry = [&](std::uint16_t k) {
        const std::uint16_t position = skipAlternate && k > 0 ? static_cast<std::uint16_t>(2 * k - 1) : k;
        return static_cast<std::uint16_t>(first + 1 + position);
    };
    auto pictureName = [&](std::uint16_t k) { return argument(argv, pictureEntry(k)); };
    // Picture k's name into curName; a name a pattern found opens the very
    // file the pattern found.
    auto selectPicture = [&](std::uint16_t k) -> const char* {
        copyName(curName, pictureName(k), ".pic");
        sysUseFoundFile(curName, foundFileOf(pictureEntry(k)));
        return curName;
    };

    // Names that do not fit the name buffers are refused before anything is
    // read or created, rather than cut short.
    if (nameLength(argument(argv, first)) >= kNameBytes) writeFailure();
    for (std::uint16_t k = 0; k <= frameCount; ++k) {
        const char* name = pictureName(k);
        if (nameLength(name) >= kNameBytes) invalidPicture(name, !hasDot(name));
    }

    copyName(xavName, argument(argv, first), ".xav");
    refuseUnsafeOutput(xavName, static_cast<std::uint16_t>(frameCount + 1), selectPicture);
    if (slowMode) claimSlowModeFiles();

    selectPicture(0);
    Picture* oldPicture = openPicture(curName);
    if (slowMode) {
        if (!spillPicture(kOlderTempName, *oldPicture)) writeFailure();
        farRelease(oldPicture->pixels);
    }

    headerRecord = nearAllocOrDie(sizeof(HeaderRecord));
    XavHeader header{};
    header.frameCount = frameCount;
    header.bitsPerPixel = oldPicture->bitsPerPixel;
    header.lastPlane = oldPicture->lastPlane;
    std::memcpy(&record().header, &header, sizeof header);
    const std::uint16_t directoryBytes = static_cast<std::uint16_t>(frameCount * sizeof(FrameEntry));
    if (frameCount != 0) record().directory = nearAllocOrDie(directoryBytes);

    OutputFile output;
    if (!openOutput(xavName, output)) writeFailure();
    const FileHandle file = output.handle;
    if (writeBytes(file, nearBytes(headerRecord), sizeof(XavHeader)) != 0) writeFailure();
    if (directoryBytes != 0 && writeBytes(file, nearBytes(record().directory), directoryBytes) != 0) writeFailure();

    const std::uint32_t alignment = static_cast<std::uint32_t>(sectorBytes);
    const std::uint32_t dataStart = sizeof(XavHeader) + std::uint32_t{directoryBytes};
    std::uint32_t dataPos = 0;
    if (alignment != 0) {
        const std::int32_t position = seekFile(file, 0, SeekOrigin::Current);
        if (position < 0) writeFailure();
        const std::uint32_t r = static_cast<std::uint32_t>(position) % alignment;
        if (r != 0) {
            dataPos = alignment - r;
            writeAlignment(file, dataPos, static_cast<std::uint32_t>(position) + dataPos);
        }
    }

    for (std::uint16_t k = 0; k < frameCount; ++k) {
        FrameEntry entry = readEntry(k);
        entry.filePos = dataPos;

        copyText(prevName, curName);
        selectPicture(static_cast<std::uint16_t>(k + 1));
        Picture* newPicture = openPicture(curName);
        // Change detection and encoding lay the first picture's geometry over
        // both; a picture of another shape would be read outside its block.
        if (!sameGeometry(*oldPicture, *newPicture)) invalidPicture(curName, false);
        if (slowMode) {
            if (!spillPicture(kNewerTempName, *newPicture)) writeFailure();
            farRelease(newPicture->pixels);
        }

        // Both algorithms read the pictures' rows through one kind of
        // source: the pixel blocks, or in slow mode the temporary files,
        // opened once for both.
        RowSource older = slowMode ? rowsSpilled(*oldPicture) : rowsInMemory(*oldPicture);
        RowSource newer = slowMode ? rowsSpilled(*newPicture) : rowsInMemory(*newPicture);
        if (!openRows(older, newer)) writeFailure();
        if (!findChangeRect(older, newer, entry)) writeFailure();
        printProgressStart(entry);

        record().encodeBuffer = allocEncodeBuffer(entry, header);
        if (!encodeDelta(older, newer, entry, record().encodeBuffer)) writeFailure();
        closeRows(older, newer);
        printFormatted(" len:%6D  pos:%7D\r\n", static_cast<std::int32_t>(entry.length),
                       static_cast<std::int32_t>(entry.filePos));

        freePicture(oldPicture);
        if (slowMode) deleteFile(kOlderTempName);

        const std::uint32_t length = entry.length;
        std::uint32_t pad = 0;
        if (alignment != 0 && length % alignment != 0) pad = alignment - length % alignment;
        dataPos += length;
        // The entry goes into the directory before any write can fail, so the
        // record always describes what was built.
        storeEntry(k, entry);
        writeFrameBody(file, record().encodeBuffer, length);
        farRelease(record().encodeBuffer);

        if (pad != 0) {
            dataPos += pad;
            entry.length += pad;
            storeEntry(k, entry);
            writeAlignment(file, pad, dataStart + dataPos);
        }

        oldPicture = newPicture;
        // A pic1.tmp that could not be deleted keeps pic2.tmp from taking its
        // name; the next frame would then be built from the picture before
        // the older one.
        if (slowMode && renameFile(kNewerTempName, kOlderTempName) != 0 && k + 1 < frameCount) writeFailure();
    }

    // A pipe or terminal cannot go back to the header: the directory would
    // land after the frames.
    if (!outputRewinds(output)) writeFailure();

    if (slowMode) deleteFile(kOlderTempName);
    freePicture(oldPicture);

    if (seekFile(file, 0, SeekOrigin::Start) != 0) writeFailure();
    if (writeBytes(file, nearBytes(headerRecord), sizeof(XavHeader)) != 0) writeFailure();
    if (directoryBytes != 0 && writeBytes(file, nearBytes(record().directory), directoryBytes) != 0) writeFailure();
    // A close that fails may have lost bytes the system still held.
    if (!finishOutput(output)) writeFailure();

    // dataPos is the size of the frame-data area: with frames it equals the
    // last entry's filePos + length, without any it is the leading alignment.
    printFormatted("\r\n%s is %D bytes long with %d frames", xavName,
                   static_cast<std::int32_t>(dataStart + dataPos), static_cast<int>(frameCount));
    printFormatted("\r\nEach frame is an average of %D bytes long\r\n",
                   static_cast<std::int32_t>(frameCount == 0 ? 0 : dataPos / frameCount));

    releaseHeaderRecord();
    exitProgram(0);
}

}  // namespace flipr

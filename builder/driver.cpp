// The build driver: options, names, the picture list, the XAV file's header
// and directory, and one frame per consecutive pair of pictures. driverMain
// reads top to bottom as the run goes: the command line, the checks on the
// names, the XAV file opened after the first picture, the frames, the end.
#include "builder/driver.h"

#include <cstdint>
#include <cstring>

#include "arguments/expansion.h"
#include "builder/change_rect.h"
#include "builder/delta_encoder.h"
#include "builder/options.h"
#include "builder/output_guard.h"
#include "builder/row_source.h"
#include "builder/slow_mode.h"
#include "builder/xav_format.h"
#include "model/command_line.h"
#include "model/xav_layout.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/dirsearch.h"
#include "platform/machine.h"
#include "runtime/console_out.h"
#include "runtime/far_memory.h"
#include "runtime/fatal.h"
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

constexpr std::uint16_t kNameBytes = model::kNameBytes;

std::int32_t sectorBytes = 0;
std::uint16_t skipAlternate = 0;

char xavName[kNameBytes];
char prevName[kNameBytes];
char curName[kNameBytes];

NearPtr headerRecord = 0;

HeaderRecord& record() { return *nearRecord<HeaderRecord>(headerRecord); }

// What the command line asks for, once the options are read: the expanded
// argument vector, the entry of the output name, and the number of frames.
struct RunPlan {
    NearPtr argv = 0;
    std::uint16_t first = 0;
    std::uint16_t frameCount = 0;
};

// The run once the XAV file is open: the output, the older picture of the
// next frame, and where the frame data stands.
struct XavBuild {
    OutputFile output;
    XavHeader header{};
    Picture* older = nullptr;
    std::uint16_t directoryBytes = 0;
    std::uint32_t alignment = 0;  // sectorBytes as the unsigned unit of the arithmetic
    std::uint32_t dataStart = 0;  // header and directory
    std::uint32_t dataPos = 0;    // frame-data bytes written so far: the next frame's filePos
};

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
    exitInvalidPicture(name, appendExtension ? model::kPictureExtension : "");
}

const char* argument(NearPtr argv, std::uint16_t index) {
    NearPtr text = 0;
    std::memcpy(&text, nearBytes(static_cast<NearPtr>(argv + sizeof(NearPtr) * index)), sizeof text);
    return nearText(text);
}

bool hasDot(const char* name) { return findChar(name, '.') != nullptr; }

// Length of a name once its default extension is appended.
std::uint32_t nameLength(const char* name) {
    return std::uint32_t{textLength(name)} + (hasDot(name) ? 0u : std::uint32_t{model::kExtensionChars});
}

void copyName(char* destination, const char* name, const char* extension) {
    copyText(destination, name);
    if (!hasDot(name)) appendText(destination, extension);
}

// The argument entry of picture k (0 is the first picture). Pictures after
// the first; "/2" uses p1, p3, p5, ... of them.
std::uint16_t pictureEntry(const RunPlan& plan, std::uint16_t k) {
    const auto position = static_cast<std::uint16_t>(model::selectedPicture(k, skipAlternate != 0));
    return static_cast<std::uint16_t>(plan.first + 1 + position);
}

const char* pictureName(const RunPlan& plan, std::uint16_t k) { return argument(plan.argv, pictureEntry(plan, k)); }

// Picture k's name into curName; a name a pattern found opens the very file
// the pattern found.
const char* selectPicture(const RunPlan& plan, std::uint16_t k) {
    copyName(curName, pictureName(plan, k), model::kPictureExtension);
    sysUseFoundFile(curName, foundFileOf(pictureEntry(plan, k)));
    return curName;
}

bool sameGeometry(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel && a.lastPlane == b.lastPlane;
}

// Picture k, loaded; in slow mode spilled to its temporary file (the first
// picture to pic1.tmp, every later one to pic2.tmp) and its block released.
// Change detection and encoding lay the first picture's geometry over both
// pictures of a frame; a later picture of another shape would be read
// outside its block.
Picture* loadPicture(const RunPlan& plan, std::uint16_t k, const Picture* older) {
    selectPicture(plan, k);
    Picture* picture = openPicture(curName);
    if (older != nullptr && !sameGeometry(*older, *picture)) invalidPicture(curName, false);
    if (slowMode) {
        if (!spillPicture(older == nullptr ? kOlderTempName : kNewerTempName, *picture)) writeFailure();
        farRelease(picture->pixels);
    }
    return picture;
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

// The header and the directory as the record holds them, at the file's
// current position: placeholders at the start, the finished ones at the end.
void writeHeaderAndDirectory(const XavBuild& build) {
    const FileHandle file = build.output.handle;
    if (writeBytes(file, nearBytes(headerRecord), sizeof(XavHeader)) != 0) writeFailure();
    if (build.directoryBytes != 0 && writeBytes(file, nearBytes(record().directory), build.directoryBytes) != 0)
        writeFailure();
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
    // A count that does not fit 16 bits must not wrap into a smaller block:
    // it is refused with the allocator's overflow report, naming the size
    // the frame really needs.
    if (paragraphs > 0xFFFF) farAllocationOverflow(paragraphs);
    return farAllocOrDie(static_cast<std::uint16_t>(paragraphs));
}

FrameEntry readEntry(std::uint16_t index) {
    FrameEntry entry{};
    std::memcpy(&entry, nearBytes(static_cast<NearPtr>(record().directory + sizeof(FrameEntry) * index)), sizeof entry);
    return entry;
}

void storeEntry(std::uint16_t index, const FrameEntry& entry) {
    std::memcpy(nearBytes(static_cast<NearPtr>(record().directory + sizeof(FrameEntry) * index)), &entry, sizeof entry);
}

// The argument list expanded, the options read and the version line
// printed; a command line the driver cannot run ends in the usage text.
RunPlan readCommandLine(std::uint16_t argc, NearPtr argv) {
    handleModes[kStandardOutput] = kHandleBinary;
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
                sectorBytes =
                    option[2] == '\0' ? 0 : std::int32_t{parseNumber(option + 3)} * std::int32_t{model::kSectorBytes};
                break;
            default: usage();
        }
    }
    // A negative sector count has no meaning as an alignment unit.
    if (sectorBytes < 0) usage();

    putLine(model::kVersionLine);
    const std::uint16_t names = static_cast<std::uint16_t>(argc - first);
    if (names < 3) usage();

    const std::uint16_t pictureCount = static_cast<std::uint16_t>(names - 1);
    RunPlan plan;
    plan.argv = argv;
    plan.first = first;
    plan.frameCount = static_cast<std::uint16_t>(model::frameCount(pictureCount, skipAlternate != 0));
    return plan;
}

// selectPicture for the output check and slow mode's claim, which take the
// plan as their context.
const char* selectPlanPicture(const void* plan, std::uint16_t k) {
    return selectPicture(*static_cast<const RunPlan*>(plan), k);
}

// Names that do not fit the name buffers are refused before anything is
// read or created, rather than cut short; so is an output that would
// destroy a picture or a file of the run, a second run in slow mode's
// directory, and slow mode's files where they would destroy a picture.
void checkNames(const RunPlan& plan) {
    if (nameLength(argument(plan.argv, plan.first)) >= kNameBytes) writeFailure();
    for (std::uint16_t k = 0; k <= plan.frameCount; ++k) {
        const char* name = pictureName(plan, k);
        if (nameLength(name) >= kNameBytes) invalidPicture(name, !hasDot(name));
    }

    copyName(xavName, argument(plan.argv, plan.first), model::kOutputExtension);
    const auto pictureCount = static_cast<std::uint16_t>(plan.frameCount + 1);
    refuseUnsafeOutput(xavName, pictureCount, selectPlanPicture, &plan);
    if (slowMode) claimSlowModeFiles(pictureCount, selectPlanPicture, &plan);
}

// The first picture loaded, the header record and the directory taken, the
// XAV file created with placeholders for both, then the leading alignment.
XavBuild openXavFile(const RunPlan& plan) {
    XavBuild build;
    build.older = loadPicture(plan, 0, nullptr);

    headerRecord = nearAllocOrDie(sizeof(HeaderRecord));
    build.header.frameCount = plan.frameCount;
    build.header.bitsPerPixel = build.older->bitsPerPixel;
    build.header.lastPlane = build.older->lastPlane;
    std::memcpy(&record().header, &build.header, sizeof build.header);
    build.directoryBytes = static_cast<std::uint16_t>(plan.frameCount * sizeof(FrameEntry));
    if (plan.frameCount != 0) record().directory = nearAllocOrDie(build.directoryBytes);

    if (!openOutput(xavName, build.output)) writeFailure();
    writeHeaderAndDirectory(build);

    build.alignment = static_cast<std::uint32_t>(sectorBytes);
    build.dataStart = sizeof(XavHeader) + std::uint32_t{build.directoryBytes};
    if (build.alignment != 0) {
        const FileHandle file = build.output.handle;
        const std::int32_t position = seekFile(file, 0, SeekOrigin::Current);
        if (position < 0) writeFailure();
        const std::uint32_t r = static_cast<std::uint32_t>(position) % build.alignment;
        if (r != 0) {
            build.dataPos = build.alignment - r;
            writeAlignment(file, build.dataPos, static_cast<std::uint32_t>(position) + build.dataPos);
        }
    }
    return build;
}

// Frame k, from the older picture to picture k + 1: its rectangle, the
// progress line, its encoded bytes and their alignment appended to the
// file. The newer picture becomes the older one of the next frame.
void buildFrame(const RunPlan& plan, XavBuild& build, std::uint16_t k) {
    const FileHandle file = build.output.handle;
    FrameEntry entry = readEntry(k);
    entry.filePos = build.dataPos;

    copyText(prevName, curName);
    Picture* newer = loadPicture(plan, static_cast<std::uint16_t>(k + 1), build.older);

    // Both algorithms read the pictures' rows through one kind of source:
    // the pixel blocks, or in slow mode the temporary files, opened once for
    // both.
    RowSource olderRows = slowMode ? rowsSpilled(*build.older) : rowsInMemory(*build.older);
    RowSource newerRows = slowMode ? rowsSpilled(*newer) : rowsInMemory(*newer);
    if (!openRows(olderRows, newerRows)) writeFailure();
    if (!findChangeRect(olderRows, newerRows, entry)) writeFailure();
    printProgressStart(entry);

    record().encodeBuffer = allocEncodeBuffer(entry, build.header);
    if (!encodeDelta(olderRows, newerRows, entry, record().encodeBuffer)) writeFailure();
    closeRows(olderRows, newerRows);
    printFormatted(" len:%6D  pos:%7D\r\n", static_cast<std::int32_t>(entry.length),
                   static_cast<std::int32_t>(entry.filePos));

    freePicture(build.older);
    if (slowMode) deleteFile(kOlderTempName);

    const std::uint32_t length = entry.length;
    std::uint32_t pad = 0;
    if (build.alignment != 0 && length % build.alignment != 0) pad = build.alignment - length % build.alignment;
    build.dataPos += length;
    // The entry goes into the directory before any write can fail, so the
    // record always describes what was built.
    storeEntry(k, entry);
    if (!writeFarBlock(file, record().encodeBuffer, length)) writeFailure();
    farRelease(record().encodeBuffer);

    if (pad != 0) {
        build.dataPos += pad;
        entry.length += pad;
        storeEntry(k, entry);
        writeAlignment(file, pad, build.dataStart + build.dataPos);
    }

    build.older = newer;
    // A pic1.tmp that could not be deleted keeps pic2.tmp from taking its
    // name; the next frame would then be built from the picture before the
    // older one.
    if (slowMode && renameFile(kNewerTempName, kOlderTempName) != 0 && k + 1 < plan.frameCount) writeFailure();
}

// The temporary files and the last picture let go, the finished header and
// directory written over the placeholders, the file given its name, the
// summary printed; exit code 0.
[[noreturn]] void finishXavFile(XavBuild& build) {
    // A pipe or terminal cannot go back to the header: the directory would
    // land after the frames.
    if (!outputRewinds(build.output)) writeFailure();

    if (slowMode) deleteFile(kOlderTempName);
    freePicture(build.older);

    if (seekFile(build.output.handle, 0, SeekOrigin::Start) != 0) writeFailure();
    writeHeaderAndDirectory(build);
    // A close that fails may have lost bytes the system still held.
    if (!finishOutput(build.output)) writeFailure();

    // dataPos is the size of the frame-data area: with frames it equals the
    // last entry's filePos + length, without any it is the leading alignment.
    const std::uint16_t frameCount = build.header.frameCount;
    printFormatted("\r\n%s is %D bytes long with %d frames", xavName,
                   static_cast<std::int32_t>(build.dataStart + build.dataPos), static_cast<int>(frameCount));
    printFormatted("\r\nEach frame is an average of %D bytes long\r\n",
                   static_cast<std::int32_t>(frameCount == 0 ? 0 : build.dataPos / frameCount));

    releaseHeaderRecord();
    exitProgram(0);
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
    const RunPlan plan = readCommandLine(argc, argv);
    checkNames(plan);
    XavBuild build = openXavFile(plan);
    for (std::uint16_t k = 0; k < plan.frameCount; ++k) buildFrame(plan, build, k);
    finishXavFile(build);
}

}  // namespace flipr

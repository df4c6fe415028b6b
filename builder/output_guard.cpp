#include "builder/output_guard.h"

#include <vector>

#include "builder/options.h"
#include "builder/slow_mode.h"
#include "builder/xav_format.h"
#include "model/signatures.h"
#include "pictures/readers.h"
#include "platform/dirsearch.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runtime/fatal.h"
#include "runtime/file_layer.h"

namespace flipr {
namespace {

constexpr const char* kOutputHint =
    "; the first name is the output file, and names starting with \"/\" or \"-\" are options";

// Whether the file is laid out as an XAV file: a directory whose frames
// follow one another and end where the file ends.
bool isXavFile(FileHandle file) {
    XavHeader header{};
    if (seekFile(file, 0, SeekOrigin::Start) != 0 || readBytes(file, &header, sizeof header) != 0 ||
        header.frameCount == 0)
        return false;
    std::vector<model::FramePlace> places(header.frameCount);
    for (model::FramePlace& place : places) {
        FrameEntry entry{};
        if (readBytes(file, &entry, sizeof entry) != 0) return false;
        place = model::FramePlace{entry.filePos, entry.length};
    }
    const std::int32_t end = seekFile(file, 0, SeekOrigin::End);
    return end >= 0 && model::directoryTilesFile(places.data(), places.size(), static_cast<std::uint64_t>(end));
}

constexpr int kNotPicture = 0;
constexpr int kPicture = 1;

// In a copy of the program (runApart): whether the named file is a picture,
// in this order: a file laid out as an XAV file is none (its header can look
// like a picture's: ten frames of one bit in four planes start as a PCX
// header does); one that starts as a picture is one; else it is one when it
// reads as a picture. A file whose reader runs out of memory is one too: it
// was recognised, and is too large to load here.
int pictureCheck(const void* argument) {
    const FileHandle file = openFile(static_cast<const char*>(argument), "rb");
    if (file == 0) return kNotPicture;
    int result = kNotPicture;
    if (!isXavFile(file)) {
        std::uint8_t first[12] = {};
        seekFile(file, 0, SeekOrigin::Start);
        const std::int32_t got = readSome(file, first, sizeof first);
        seekFile(file, 0, SeekOrigin::Start);
        // A damaged download of a picture is still somebody's picture.
        if (got > 0 && model::carriesPictureSignature(first, static_cast<std::size_t>(got))) {
            result = kPicture;
        } else {
            Picture* picture = readPicture(file);
            if (picture != nullptr || loadError == kLoadNoMemory) result = kPicture;
            if (picture != nullptr) freePicture(picture);
        }
    }
    closeFile(file);
    return result;
}

// Whether the file reads as a picture with the program's own readers. The
// readers run in a copy of the program, so that the memory they take and
// give back leaves no trace in the run: its blocks lie where they would
// have, and every memory message reads the same (freed memory is
// observable: docs/architecture.md).
bool readsAsPicture(const char* name) {
    const int result = runApart(pictureCheck, name);
    // Without a copy, the check runs here: the file is kept all the same.
    if (result < 0) return pictureCheck(name) == kPicture;
    return result == kPicture || result == kTaskEndedProgram;
}

}  // namespace

void refuseUnsafeOutput(const char* output, std::uint16_t count, PictureSelector selectPicture, const void* context) {
    if (slowMode) {
        for (const char* temporary : {kOlderTempName, kNewerTempName}) {
            if (sysSameEntry(output, temporary))
                exitRefusingRun({"Output file \"", output, "\" is a temporary file of slow mode; choose another name"});
        }
    }
    const SysFileIdentity target = sysIdentify(output);
    if (!target.exists) return;
    for (std::uint16_t k = 0; k < count; ++k) {
        const char* name = selectPicture(context, k);
        const SysFileIdentity picture = sysIdentify(name);
        if (picture.exists && picture.device == target.device && picture.inode == target.inode)
            exitRefusingRun({"Output file \"", output, "\" is the picture \"", name, "\" of this run", kOutputHint});
    }
    sysUseFoundFile("", 0);
    if (target.regular && readsAsPicture(output))
        exitRefusingRun({"Output file \"", output, "\" is a picture and is left as it is", kOutputHint});
}

bool openOutput(const char* name, OutputFile& output) {
    output = OutputFile{};
    const SysFileIdentity target = sysIdentify(name);
    if (target.exists && !target.regular) {
        output.handle = openFile(name, "wb");
        return output.handle != 0;
    }
    const int handle = sysCreateReplacement(name);
    if (handle < 0) {
        fileError = static_cast<std::uint16_t>(-handle);
        return false;
    }
    fileError = 0;
    output.handle = static_cast<FileHandle>(handle);
    output.replacing = true;
    handleModes[output.handle] = kHandleBinary;
    return true;
}

bool outputRewinds(const OutputFile& output) { return sysSeekable(output.handle); }

bool finishOutput(OutputFile& output) {
    const bool closed = closeFile(output.handle) == 0;
    output.handle = 0;
    if (!closed || !output.replacing) return closed;
    output.replacing = false;
    return sysCommitReplacement() == 0;
}

}  // namespace flipr

#include "player/picture_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "arguments/expansion.h"
#include "model/command_line.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"

namespace flipr::player {
namespace {

// The machine ends the program when one of its OrDie allocators runs dry;
// inside a run that becomes an ordinary failure of the read at hand.
struct MachineEnded {
    int code;
};
[[noreturn]] void throwEnded(int code) { throw MachineEnded{code}; }

State stateOf(const Picture& picture) {
    State state(picture.width, picture.height, picture.bitsPerPixel, picture.lastPlane + 1u);
    const std::size_t planeBytes = state.planeBytes();
    for (unsigned p = 0; p < state.planes; ++p) {
        const std::uint8_t* plane = farBytes(static_cast<Paragraph>(picture.pixels + p * picture.planeParagraphs));
        if (planeBytes != 0) std::memcpy(state.bytes.data() + p * planeBytes, plane, planeBytes);
    }
    return state;
}

std::string openFailure() {
    switch (fileError) {
        case kSysErrorFileNotFound: return "no such file";
        case kSysErrorPathNotFound: return "no such file or directory";
        case kSysErrorAccessDenied: return "cannot open it (permission denied, or not a file)";
        default: return "cannot open it (system error " + std::to_string(fileError) + ")";
    }
}

// What a picture's header says it holds, for telling how large it is.
struct HeaderGeometry {
    std::uint16_t width = 0, height = 0;
    std::uint8_t bitsPerPixel = 0;
    unsigned planes = 0;
    std::uint64_t workBytes = 0;  // the reader's buffers beside the picture
};

std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A far block of `bytes`: whole paragraphs and the block's own header.
std::uint64_t blockBytes(std::uint64_t bytes) { return (bytes + 15) / 16 * 16 + 16; }

// The header as the readers take it; false when it gives no sound size.
bool headerGeometry(const std::vector<std::uint8_t>& b, PictureFormat format, HeaderGeometry& g) {
    switch (format) {
        case PictureFormat::Pcx: {
            if (b.size() < 68 || b[0] != 0x0A || b[2] != 1 || b[3] == 0 || b[3] > 8) return false;
            if (word(b, 8) < word(b, 4) || word(b, 10) < word(b, 6)) return false;
            g.width = static_cast<std::uint16_t>(word(b, 8) - word(b, 4) + 1);
            g.height = static_cast<std::uint16_t>(word(b, 10) - word(b, 6) + 1);
            g.bitsPerPixel = b[3];
            g.planes = b[65] == 0 ? 1 : b[65];
            // A line buffer of one scan line and 64 bytes, a read buffer of two.
            const std::uint64_t line = std::uint64_t{g.planes} * word(b, 66);
            g.workBytes = blockBytes(line + 64) + blockBytes(2 * line);
            break;
        }
        case PictureFormat::Pic:
            if (b.size() < 11) return false;
            g.width = word(b, 2);
            g.height = word(b, 4);
            g.bitsPerPixel = b[10] & 0x0F;
            g.planes = (b[10] >> 4) + 1u;
            break;
        case PictureFormat::Gif: {
            // The first image's size: past the screen's table and any
            // extensions, as the reader goes.
            if (b.size() < 13) return false;
            std::size_t at = 13 + (b[10] & 0x80 ? 3u << ((b[10] & 7) + 1) : 0);
            while (at < b.size() && b[at] == 0x21) {
                at += 2;
                while (at < b.size() && b[at] != 0) at += b[at] + 1u;
                ++at;
            }
            if (at + 9 >= b.size() || b[at] != 0x2C) return false;
            g.width = word(b, at + 5);
            g.height = word(b, at + 7);
            g.bitsPerPixel = 8;
            g.planes = 1;
            break;
        }
        default: return false;
    }
    return g.width != 0 && g.height != 0 && g.bitsPerPixel != 0;
}

// Built a character at a time: inserting into the digits trips a false
// alarm of gcc 12's -Wrestrict in optimised builds.
std::string withCommas(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// "too large for the modelled machine's memory: a 640x480 picture of 8 bits
// x 3 planes takes 921,600 bytes, and the machine (640 KB) has 599,040 bytes
// free for it", or empty when the header gives no size or the picture fits.
std::string tooLargeText(const HeaderGeometry& g, std::uint32_t free) {
    const std::uint64_t planeBytes = (std::uint64_t{g.width} * g.bitsPerPixel + 7) / 8 * g.height;
    const std::uint64_t pixels = (planeBytes + 15) / 16 * 16 * g.planes;
    const std::uint64_t needed = pixels + 16 + g.workBytes;
    if (needed <= free) return {};
    std::string text = "too large for the modelled machine's memory: a " + std::to_string(g.width) + "x" +
                       std::to_string(g.height) + " picture of " + std::to_string(g.bitsPerPixel) +
                       (g.bitsPerPixel == 1 ? " bit x " : " bits x ") + std::to_string(g.planes) +
                       (g.planes == 1 ? " plane" : " planes") + " takes " + withCommas(pixels) + " bytes";
    if (pixels + 16 <= free) text += " and its reader " + withCommas(g.workBytes) + " more";
    return text + ", and the machine (640 KB) has " + withCommas(free) + " bytes free for it";
}

}  // namespace

PictureRun::PictureRun() {
    setExitHook(throwEnded);
    // The machine's own overflow reports would go to standard output; the
    // run reports through its errors instead.
    quietFd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    savedConsoleFd_ = standardOutputFd();
    if (quietFd_ >= 0) setStandardOutputFd(quietFd_);
    restart();
}

PictureRun::~PictureRun() {
    closeAllFiles();
    if (quietFd_ >= 0) {
        setStandardOutputFd(savedConsoleFd_);
        ::close(quietFd_);
    }
    setExitHook(nullptr);
}

void PictureRun::restart() {
    closeAllFiles();
    startReaders();
}

bool PictureRun::expand(const std::vector<std::string>& arguments, std::vector<std::string>& names,
                        std::string& error) {
    names.clear();
    try {
        // The vector as the start-up builds it: the program-name entry, then
        // every word lower-cased, all in the near pool.
        const std::uint16_t count = static_cast<std::uint16_t>(arguments.size() + 1);
        if (arguments.size() + 1 > 0xFFFF / 2) {
            error = "too many arguments";
            return false;
        }
        NearPtr vector = nearAllocOrDie(static_cast<std::uint16_t>(2 * count));
        auto store = [&](std::uint16_t index, const std::string& text) {
            if (text.size() > 0xFFF0) throwEnded(1);
            const NearPtr copy = nearAllocOrDie(static_cast<std::uint16_t>(text.size() + 1));
            char* out = nearText(copy);
            for (std::size_t i = 0; i < text.size(); ++i) out[i] = model::foldCase(text[i]);
            out[text.size()] = 0;
            std::memcpy(nearBytes(static_cast<NearPtr>(vector + 2 * index)), &copy, 2);
        };
        store(0, model::kProgramNameText);
        for (std::uint16_t i = 1; i < count; ++i) store(i, arguments[i - 1u]);
        std::uint16_t argc = count;
        NearPtr argv = vector;
        expandArguments(argc, argv);
        for (std::uint16_t i = 1; i < argc; ++i) {
            NearPtr text = 0;
            std::memcpy(&text, nearBytes(static_cast<NearPtr>(argv + 2 * i)), 2);
            names.emplace_back(nearText(text));
        }
        return true;
    } catch (const MachineEnded&) {
        restart();
        error = "the arguments expand to more names than flipr takes (2,048, or its name space)";
        return false;
    }
}

bool PictureRun::read(const std::string& name, LoadedPicture& loaded, std::string& error) {
    loaded = LoadedPicture{};
    loaded.name = name;
    const FileHandle file = openFile(name.c_str(), "rb");
    if (file == 0) {
        error = openFailure();
        return false;
    }
    Picture* picture = nullptr;
    try {
        std::uint8_t first[12] = {};
        const std::int32_t got = readSome(file, first, sizeof first);
        loaded.format = detectFormat(first, got < 0 ? 0 : static_cast<std::size_t>(got));
        seekFile(file, 0, SeekOrigin::Start);
        picture = flipr::readPicture(file);
        if (picture == nullptr) {
            closeFile(file);
            // The reader's reason, after the format it was read as. A reader
            // refuses a picture whose block would pass the machine's 16-bit
            // sizes as invalid; its header then tells how large it is.
            const std::string why = std::string(formatName(loaded.format)) + ": " + reasonText(loadReason);
            const std::string tooLarge = tooLargeFor(name, loaded.format);
            error = !tooLarge.empty()                          ? tooLarge
                    : loaded.format == PictureFormat::TooShort ? "not a picture file (too short)"
                    : loadError == kLoadNoMemory || loadError == kLoadNoScreenBuffer
                        ? "not enough memory for the picture (" + why + "; the modelled machine has 640 KB)"
                        : "not a valid picture file (" + why + ")";
            return false;
        }
        loaded.state = stateOf(*picture);
        loaded.colours = readColourTable(file, *picture);
        freePicture(picture);
        closeFile(file);
        return true;
    } catch (const MachineEnded&) {
        // The machine's blocks are in whatever state the failed allocation
        // left them; start afresh.
        restart();
        error = tooLargeFor(name, loaded.format);
        if (error.empty()) error = "too large for the modelled machine's 640 KB of memory";
        return false;
    }
}

std::string PictureRun::tooLargeFor(const std::string& name, PictureFormat format) {
    // A GIF's first image may lie past a table and comments; 64 KB reach it
    // in any file a user would make.
    std::vector<std::uint8_t> head(0xFFF0);
    const FileHandle file = openFile(name.c_str(), "rb");
    if (file == 0) return {};
    const std::int32_t got = readSome(file, head.data(), static_cast<std::uint16_t>(head.size()));
    closeFile(file);
    head.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    HeaderGeometry geometry;
    if (!headerGeometry(head, format, geometry)) return {};
    return tooLargeText(geometry, room().farBytes);
}

MemoryRoom PictureRun::room() const {
    MemoryRoom room;
    // The allocator finds its arena on first use.
    Paragraph probe = farAlloc(1);
    farRelease(probe);
    room.farBytes = std::uint32_t{farLargestFree()} * 16;
    return room;
}

std::string withDefaultExtension(const std::string& name, const char* extension) {
    return name.find('.') == std::string::npos ? name + extension : name;
}

bool readPicture(const std::string& name, LoadedPicture& picture, std::string& error) {
    PictureRun run;
    return run.read(name, picture, error);
}

bool pictureRgb(const LoadedPicture& picture, std::vector<std::uint8_t>& rgb, std::string& error) {
    const State& state = picture.state;
    rgb.assign(std::size_t{state.width} * state.height * 3, 0);
    if (state.bitsPerPixel == 8 && (state.planes == 3 || state.planes == 4)) {
        for (unsigned y = 0; y < state.height; ++y) {
            // Rows are stored bottom line first.
            const std::size_t stored = state.height - 1u - y;
            std::uint8_t* out = rgb.data() + std::size_t{y} * state.width * 3;
            for (unsigned p = 0; p < 3; ++p) {
                const std::uint8_t* in = state.row(p, stored);
                for (unsigned x = 0; x < state.width; ++x) out[3 * x + p] = in[x];
            }
        }
        return true;
    }
    if (unsigned{state.bitsPerPixel} * state.planes > 8) {
        error = "its pixels are " + std::to_string(state.bitsPerPixel) + " bits x " + std::to_string(state.planes) +
                " planes; only colour numbers of up to 8 bits, or 8 bits x 3 or 4 planes as RGB, are prepared";
        return false;
    }
    const std::vector<std::uint8_t> indices = indexImage(state);
    const std::vector<std::uint8_t>& table = picture.colours.rgb;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::size_t at = std::size_t{indices[i]} * 3;
        if (at + 3 <= table.size()) std::memcpy(rgb.data() + 3 * i, table.data() + at, 3);
    }
    return true;
}

}  // namespace flipr::player

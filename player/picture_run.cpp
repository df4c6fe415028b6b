#include "player/picture_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "arguments/expansion.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "runtime/startup_memory.h"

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
    startRuntime();
    resetPictureReaders();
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
            for (std::size_t i = 0; i < text.size(); ++i)
                out[i] = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
            out[text.size()] = 0;
            std::memcpy(nearBytes(static_cast<NearPtr>(vector + 2 * index)), &copy, 2);
        };
        store(0, "c");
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
            error = loadError == kLoadNoMemory ? "not enough memory for the picture (the modelled machine has 640 KB)"
                    : loaded.format == PictureFormat::TooShort
                        ? "not a picture file (too short)"
                        : std::string("not a valid picture file (read as ") + formatName(loaded.format) + ")";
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
        error = "too large for the modelled machine's 640 KB of memory";
        return false;
    }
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

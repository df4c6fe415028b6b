// Shared parts of the reader harnesses: the program's legitimate ends (an
// overflow message, an invalid-file report) become ordinary outcomes, and
// each input is handed to a reader through a real file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/inspect.h"
#include "runtime/near_pool.h"
#include "shell/startup.h"

namespace flipr::fuzz {

struct ProgramEnded {
    int code;
};

[[noreturn]] inline void endedHook(int code) { throw ProgramEnded{code}; }

inline const std::string& inputPath() {
    static const std::string path = "/tmp/flipr-fuzz-" + std::to_string(getpid()) + ".bin";
    return path;
}

[[noreturn]] inline void harnessFault(const char* what) {
    std::fprintf(stderr, "harness: %s\n", what);
    std::abort();
}

// What a reader must leave as it found it: the near heap's top and free
// list, and the largest free far block (with the chain merged).
struct MemoryMark {
    NearPtr heapTop;
    NearPtr firstFree;
    std::uint16_t largestFree;
};

inline MemoryMark memoryMark() { return MemoryMark{heapTop(), freeListFirst(), farLargestFree()}; }

// Walks the far chain from the arena's start: every header sound, the last
// one ending at the top of memory. A reader that wrote past one of its
// blocks has usually overwritten the header that follows it.
inline bool farChainIntact() {
    Paragraph at = arenaStart();
    for (unsigned steps = 0; steps < 0x10000u; ++steps) {
        Mcb block(at);
        if (!block.valid()) return false;
        const std::uint32_t next = std::uint32_t{at} + 1 + block.size();
        if (block.last()) return next == memoryTop();
        if (next >= memoryTop()) return false;
        at = static_cast<Paragraph>(next);
    }
    return false;
}

// A returned picture must describe a pixel block that allocPicture could
// have made for it.
inline void checkPicture(const Picture& picture) {
    if (picture.pixels == 0) harnessFault("picture without pixel block");
    if (!pictureFits(picture.width, picture.height, picture.bitsPerPixel, picture.lastPlane))
        harnessFault("picture geometry allocPicture cannot hold");
    const std::uint32_t planeBytes = std::uint32_t{rowBytes(picture)} * picture.height;
    if (std::uint32_t{picture.planeParagraphs} * 16 < planeBytes) harnessFault("plane larger than its paragraphs");
    const Mcb block(static_cast<Paragraph>(picture.pixels - 1));
    if (block.owner() == 0 ||
        std::uint32_t{block.size()} < std::uint32_t{picture.planeParagraphs} * (picture.lastPlane + 1u))
        harnessFault("pixel block smaller than the picture");
}

// Runs `reader` on the bytes as a picture file on a fresh program state.
// A returned picture is checked and freed; afterwards the near pool and far
// memory must be as before the read, and the far chain intact. A run that
// ends the program (an overflow message) is an ordinary outcome; it skips the
// release checks, since such an end leaves the blocks to the system.
template <class Reader>
void runReader(Reader reader, const std::uint8_t* data, std::size_t size) {
    static bool initialised = false;
    if (!initialised) {
        setExitHook(endedHook);
        setStandardOutputFd(open("/dev/null", O_WRONLY));
        initialised = true;
    }
    int fd = open(inputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    resetProgramState();
    try {
        FileHandle handle = openFile(inputPath().c_str(), "rb");
        if (handle == 0) return;
        // Find the arena first, so that the mark sees the same far memory
        // the reader starts from.
        Paragraph probe = farAlloc(1);
        farRelease(probe);
        const MemoryMark before = memoryMark();
        Picture* picture = reader(handle);
        if (picture != nullptr) {
            if (loadError != kLoadOk) harnessFault("picture returned with loadError set");
            checkPicture(*picture);
            freePicture(picture);
        } else if (loadError == kLoadOk) {
            harnessFault("no picture and no loadError");
        }
        const MemoryMark after = memoryMark();
        if (after.heapTop != before.heapTop || after.firstFree != before.firstFree)
            harnessFault("near block not released");
        if (after.largestFree != before.largestFree) harnessFault("far block not released");
        if (!farChainIntact()) harnessFault("far chain damaged");
        closeAllFiles();
    } catch (const ProgramEnded&) {
        closeAllFiles();
    }
}

}  // namespace flipr::fuzz

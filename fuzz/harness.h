// Shared parts of the reader harnesses: the program's legitimate ends (an
// overflow message, an invalid-file report) become ordinary outcomes, and
// each input is handed to a reader through a real file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/console.h"
#include "platform/process.h"
#include "runtime/file_layer.h"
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

// Runs `reader` on the bytes as a picture file on a fresh program state.
// Returns the picture's record (already checked and freed) or null.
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
        Picture* picture = reader(handle);
        if (picture != nullptr) freePicture(picture);
        closeAllFiles();
    } catch (const ProgramEnded&) {
        closeAllFiles();
    }
}

}  // namespace flipr::fuzz

#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace flipr {
namespace {

int outputFd = 1;

// Standard output is collected a line at a time: the program writes its
// lines a character or a field at a time, and one host write per line keeps
// a long run from spending its time in system calls. Both ways to standard
// output share the buffer, so their texts keep their order.
constexpr std::size_t kLineBufferBytes = 4096;
char lineBuffer[kLineBufferBytes];
std::size_t buffered = 0;

void writeAll(const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(outputFd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a console that takes nothing loses the text
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace

int standardOutputFd() { return outputFd; }

void setStandardOutputFd(int fd) {
    flushStandardOutput();
    outputFd = fd;
}

void flushStandardOutput() {
    const std::size_t length = buffered;
    buffered = 0;
    writeAll(lineBuffer, length);
}

void writeStandardOutput(const void* bytes, std::size_t length) {
    const char* text = static_cast<const char*>(bytes);
    while (length > 0) {
        std::size_t room = kLineBufferBytes - buffered;
        std::size_t piece = length < room ? length : room;
        std::memcpy(lineBuffer + buffered, text, piece);
        buffered += piece;
        const bool lineEnded = std::memchr(text, '\n', piece) != nullptr;
        text += piece;
        length -= piece;
        if (lineEnded || buffered == kLineBufferBytes) flushStandardOutput();
    }
}

void consoleWriteDollar(const char* text, std::size_t limit) {
    const void* dollar = std::memchr(text, '$', limit);
    writeStandardOutput(text, dollar ? static_cast<std::size_t>(static_cast<const char*>(dollar) - text) : limit);
}

}  // namespace flipr

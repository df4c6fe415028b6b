#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace flipr {
namespace {
int outputFd = 1;
}

int standardOutputFd() { return outputFd; }

void setStandardOutputFd(int fd) { outputFd = fd; }

void consoleWriteDollar(const char* text, std::size_t limit) {
    const void* dollar = std::memchr(text, '$', limit);
    std::size_t length = dollar ? static_cast<std::size_t>(static_cast<const char*>(dollar) - text) : limit;
    while (length > 0) {
        ssize_t n = ::write(outputFd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the console service reports nothing
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace flipr
